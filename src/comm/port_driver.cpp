/*
 * Keeps the table of port operations and the slots of open ports, and closes what is still open
 * when the program exits. InitPortDriver has to run first: it fills the table with defaults,
 * empties the slots and registers ClosePortsAtExit. A driver can then replace the entries. At exit
 * a port is closed through the CloseOp in its own record, not through the table. The last two
 * functions decide from BIOS answers whether the machine is of the PS/2 class.
 */
#include "comm/port_driver.h"

#include <cstdlib>

#include "comm/comm_error.h"
#include "platform/pc/com_ports.h"
#include "platform/pc/ioport.h"

namespace comm {

PortDriver Driver{};
std::array<PortRecord*, kPortSlots> PortTable{};

namespace {

// The caller learns of an unbound operation through CommError alone; the stubs leave reference
// arguments at the values they had.
void Unsupported() { CommError = kErrNotSupported; }

bool g_exit_handler_installed = false;

}  // namespace

void BindDefaultDriver() {
  PortDriver d{};
  d.OpenPortFull = [](PortRecord*&, std::uint8_t, std::int32_t, std::uint8_t, std::uint8_t, std::uint8_t, std::uint16_t,
                      std::uint16_t, std::uint16_t) { Unsupported(); };
  d.OpenPort = [](PortRecord*&, std::uint8_t, std::uint16_t, std::uint16_t) { Unsupported(); };
  d.ClosePort = [](PortRecord*&) { Unsupported(); };
  d.SetLine = [](PortRecord*, std::int32_t, std::uint8_t, std::uint8_t, std::uint8_t) { Unsupported(); };
  d.GetLine = [](PortRecord*, std::int32_t&, std::uint8_t&, std::uint8_t&, std::uint8_t&, bool) { Unsupported(); };
  d.SetModemControl = [](PortRecord*, bool, bool) { Unsupported(); };
  d.GetModemControl = [](PortRecord*, bool&, bool&) { Unsupported(); };
  d.GetChar = [](PortRecord*, std::uint8_t&) { Unsupported(); };
  d.PeekChar = [](PortRecord*, std::uint8_t&, std::uint16_t) { Unsupported(); };
  d.PutChar = [](PortRecord*, std::uint8_t) { Unsupported(); };
  d.StartTransmit = [](PortRecord*) { Unsupported(); };
  d.CharReady = [](PortRecord*) {
    Unsupported();
    return false;
  };
  d.TransmitReady = [](PortRecord*) {
    Unsupported();
    return false;
  };
  d.SendBreak = [](PortRecord*) { Unsupported(); };
  d.ActivatePort = [](PortRecord*, bool) { Unsupported(); };
  d.DeactivatePort = [](PortRecord*, bool) { Unsupported(); };
  d.SavePortState = [](PortRecord*, UartState&) { Unsupported(); };
  d.RestorePortState = [](PortRecord*, const UartState&) { Unsupported(); };
  // Not a stub: an error report must never be lost, bound device or not.
  d.ReportPortError = [](PortRecord* p, std::uint16_t code) {
    // Without a record there is no strip setting to follow, so the code is stored whole, class
    // included.
    CommError = (p != nullptr && p->StripErrorClass) ? static_cast<std::uint16_t>(code % kWarningClass) : code;
  };
  d.GetLineStatus = [](PortRecord*) -> std::uint8_t {
    Unsupported();
    return 0;
  };
  d.GetModemStatus = [](PortRecord*) -> std::uint8_t {
    Unsupported();
    return 0;
  };
  d.SetHardwareFlow = [](PortRecord*, bool, std::uint16_t, std::uint16_t, std::uint8_t) { Unsupported(); };
  d.HardwareFlowState = [](PortRecord*) -> std::uint8_t {
    Unsupported();
    return 0;
  };
  d.SetSoftwareFlow = [](PortRecord*, bool, std::uint16_t, std::uint16_t, std::uint8_t) { Unsupported(); };
  d.SoftwareFlowState = [](PortRecord*) -> std::uint8_t {
    Unsupported();
    return 0;
  };
  d.SetFlowChars = [](PortRecord*, std::uint8_t, std::uint8_t, bool) { Unsupported(); };
  d.GetBufferStats = [](PortRecord*, std::uint16_t&, std::uint16_t&, std::uint16_t&, std::uint16_t&) { Unsupported(); };
  d.FlushPortBuffers = [](PortRecord*, bool, bool) { Unsupported(); };
  d.SetPortResources = [](std::uint8_t, std::uint16_t, std::uint8_t, std::uint8_t) { Unsupported(); };
  Driver = d;
}

void InitPortDriver() {
  BindDefaultDriver();
  // The slots are emptied without closing anything, so a port opened before this call would be out
  // of the exit handler's reach.
  PortTable.fill(nullptr);
  if (!g_exit_handler_installed) {
    g_exit_handler_installed = true;
    // Touch the I/O bus first: its device models then outlive this handler, because exit
    // handlers and static objects are torn down in the reverse order of their creation.
    (void)platform::io::BiosModelByte();
    std::atexit(ClosePortsAtExit);
  }
}

void ClosePortsAtExit() {
  for (PortRecord*& slot : PortTable) {
    if (slot != nullptr && slot->CloseOp != nullptr) {
      // CloseOp gets the slot by reference and can empty it, so the old pointer is kept to tell
      // whether it did.
      PortRecord* keep = slot;
      slot->CloseOp(slot);
      // A close operation that failed to empty the slot must not be called again.
      if (slot == keep) slot = nullptr;
    }
  }
}

bool IsPs2ClassFrom(std::uint8_t model_byte, bool have_config, std::uint8_t config_model, std::uint8_t submodel) {
  if (model_byte > 0xFC) return false;
  if (!have_config) return false;
  if (submodel & 0x80) return false;
  // Model FCh counts from submodel 4 up: FCh with 3 is refused and FCh with 4 accepted, while a
  // model of F8h passes with a submodel below 80h.
  return config_model < 0xFC || (config_model == 0xFC && submodel > 3);
}

bool IsPs2Class() {
  const std::uint8_t model = platform::io::BiosModelByte();
  if (model > 0xFC) return false;  // the configuration call is not even asked
  platform::io::SystemConfigTable table;
  // The answer flag goes along with the table, whose bytes count only when the call succeeded.
  const bool have = platform::io::SystemConfigCall(table);
  return IsPs2ClassFrom(model, have, table.Model, table.Submodel);
}

}  // namespace comm
