// The machine behind inb/outb: COM ports, the two 8259s, the interrupt flag, the vector
// table and the BIOS words, with interrupt delivery at service points.
#include "platform/pc/ioport.h"

#include <array>

#include "platform/dos/service.h"
#include "platform/pc/com_ports.h"
#include "platform/pc/uart_registers.h"

namespace platform::io {
namespace {

struct ComPort {
  std::unique_ptr<LineBackend> Backend;
  std::unique_ptr<UartModel> Uart;
  std::uint16_t Base = 0;
  int Irq = 0;
};

struct Machine {
  Machine() {
    // The masks a PC/AT BIOS leaves: timer, keyboard, cascade and the disk lines open.
    Master.Write(1, 0xB8);
    Slave.Write(1, 0xBD);
  }
  Pic8259 Master{0x08};
  Pic8259 Slave{0x70};
  std::array<ComPort, 4> Com;
  std::array<InterruptHandler, 256> Vectors{};
  std::array<std::uint16_t, 4> BiosCom{};
  std::uint16_t IrqLevels = 0;  // bit per IRQ line: some device drives it
  bool InterruptsOn = true;
  bool Delivering = false;
  bool Pacing = false;
  bool BlockPath = true;
  int RoundsLeft = 0;  // receive rounds the current service point may still take
  int Poller = 0;
  ComPort* LastPort = nullptr;
  std::uint8_t ModelByte = 0xFC;
  bool HasConfigCall = true;
  SystemConfigTable Config;
};

Machine* g_machine = nullptr;

bool PollMachine();

[[gnu::noinline]] Machine& CreateMachine() {
  g_machine = new Machine;
  g_machine->Poller = AddPoller(PollMachine);
  return *g_machine;
}

// Made on first use, so that the bus answers before anything has been installed.
inline Machine& M() { return g_machine ? *g_machine : CreateMachine(); }

// On the AT a card's IRQ 2 pin arrives at IRQ 9 of the second controller.
int WiredIrq(int irq) { return irq == 2 ? 9 : irq; }

void SyncCascade(Machine& m) { m.Master.SetCascadeRequest(2, m.Slave.Pending() >= 0); }

void DriveIrq(int irq, bool level) {
  Machine& m = M();
  irq = WiredIrq(irq) & 15;
  // Several UARTs may share a line (COM1 and COM3 on IRQ 4): the line is high while any of
  // them drives it.
  bool any = level;
  if (!level) {
    for (const ComPort& p : m.Com) {
      if (p.Uart && WiredIrq(p.Irq) == irq && p.Uart->IrqLevel()) any = true;
    }
  }
  const auto bit = static_cast<std::uint16_t>(1u << irq);
  m.IrqLevels = any ? (m.IrqLevels | bit) : (m.IrqLevels & static_cast<std::uint16_t>(~bit));
  if (irq < 8) {
    m.Master.SetInput(irq, any);  // the second controller's request is unchanged
  } else {
    m.Slave.SetInput(irq - 8, any);
    SyncCascade(m);
  }
}

// Runs the handlers of pending interrupts while the flag is set, as the CPU would between
// instructions: the request is acknowledged, the flag is cleared for the handler and set
// again by its return.
bool DeliverInterrupts() {
  Machine& m = M();
  if (!m.InterruptsOn || m.Delivering) return false;
  bool any = false;
  for (int taken = 0; taken < 16; ++taken) {
    SyncCascade(m);
    const int line = m.Master.Pending();
    if (line < 0) break;
    int irq = line;
    if (line == 2) {
      const int second = m.Slave.Pending();
      if (second < 0) break;
      m.Slave.Acknowledge(second);
      irq = 8 + second;
    }
    m.Master.Acknowledge(line);
    SyncCascade(m);
    const int vector = irq < 8 ? m.Master.VectorBase() + irq : m.Slave.VectorBase() + (irq - 8);
    InterruptHandler handler = m.Vectors[static_cast<std::size_t>(vector & 0xFF)];
    if (handler) {
      m.InterruptsOn = false;
      m.Delivering = true;
      handler();
      m.Delivering = false;
      m.InterruptsOn = true;
    } else if (irq >= 8) {
      m.Slave.EndAndMask(irq - 8);
      m.Master.Write(0, static_cast<std::uint8_t>(0x60 | 2));
    } else {
      m.Master.EndAndMask(irq);
    }
    any = true;
  }
  return any;
}

// A line with more than a FIFO's worth waiting is served in further rounds of the same
// service point while the handlers keep taking the bytes, as a fast line raises interrupt
// after interrupt while the program runs. The rounds end when the UART pulls nothing (an
// empty line, RTS held back) and after a few FIFOs: the program gets its turn to empty its
// buffer, and XON/XOFF flow its time to act, between service points.
constexpr int kMaxReceiveRounds = 16;

bool PollMachine() {
  Machine& m = M();
  bool did = false;
  // A block drain in a handler, and what a UART takes from the line while the handler sends,
  // come out of the same rounds, so a service point moves no more than it would byte by byte.
  m.RoundsLeft = kMaxReceiveRounds;
  while (m.RoundsLeft > 0) {
    --m.RoundsLeft;
    bool pulled = false;
    for (ComPort& p : m.Com) {
      if (!p.Uart) continue;
      if (p.Uart->Poll()) did = true;
      if (p.Uart->Pulled()) pulled = true;
    }
    const bool delivered = DeliverInterrupts();
    if (delivered) did = true;
    if (!pulled || !delivered) break;
  }
  return did;
}

ComPort* PortAt(Machine& m, std::uint16_t port, int& offset) {
  // The driver works one port at a time: the last port found is tried first.
  ComPort* last = m.LastPort;
  if (last && last->Uart && static_cast<std::uint16_t>(port - last->Base) < 8) {
    offset = port - last->Base;
    return last;
  }
  for (ComPort& p : m.Com) {
    if (p.Uart && port >= p.Base && port < p.Base + 8) {
      offset = port - p.Base;
      m.LastPort = &p;
      return &p;
    }
  }
  return nullptr;
}

void ClearPort(Machine& m, int index) {
  m.LastPort = nullptr;
  ComPort& p = m.Com[static_cast<std::size_t>(index)];
  if (p.Uart) {
    p.Uart->SetIrqOutput(nullptr);
    const int irq = p.Irq;
    p.Uart.reset();
    DriveIrq(irq, false);
  }
  p.Backend.reset();
  m.BiosCom[static_cast<std::size_t>(index)] = 0;
}

void PlacePort(Machine& m, int index, std::unique_ptr<LineBackend> backend, UartVariant variant, std::uint16_t base,
               int irq) {
  ClearPort(m, index);
  ComPort& p = m.Com[static_cast<std::size_t>(index)];
  p.Backend = std::move(backend);
  p.Base = base;
  p.Irq = irq;
  p.Uart = std::make_unique<UartModel>(variant, p.Backend.get());
  p.Uart->SetPacing(m.Pacing);
  p.Uart->ShareReceiveRounds(&m.RoundsLeft);
  p.Uart->SetIrqOutput([irq](bool level) { DriveIrq(irq, level); });
  m.BiosCom[static_cast<std::size_t>(index)] = base;
}

// The modem kind comes from its own module; until it has registered, a port set to it
// is a UART with nothing on the line rather than a start-up failure.
class UnpluggedLine : public LineBackend {
 public:
  void Send(std::uint8_t) override {}
  std::size_t Read(std::uint8_t*, std::size_t) override { return 0; }
  void SetControl(bool, bool) override {}
  ModemLines Lines() const override { return {}; }
  bool Poll() override { return false; }
};

}  // namespace

// --- ioport.h ---

std::uint8_t inb(std::uint16_t port) {
  ServicePoint();
  Machine& m = M();
  switch (port) {
    case kPic1Command:
    case kPic1Mask: SyncCascade(m); return m.Master.Read(port & 1);
    case kPic2Command:
    case kPic2Mask: return m.Slave.Read(port & 1);
    default: break;
  }
  int offset = 0;
  if (ComPort* p = PortAt(m, port, offset)) return p->Uart->Read(offset);
  return 0xFF;  // nothing answers: the bus floats high
}

void outb(std::uint16_t port, std::uint8_t value) {
  Machine& m = M();
  int offset = 0;
  switch (port) {
    case kPic1Command:
    case kPic1Mask: m.Master.Write(port & 1, value); break;
    case kPic2Command:
    case kPic2Mask:
      m.Slave.Write(port & 1, value);
      SyncCascade(m);
      break;
    default:
      if (ComPort* p = PortAt(m, port, offset)) p->Uart->Write(offset, value);
      break;
  }
  ServicePoint();
}

DrainResult ReceiveBlock(std::uint16_t base, std::uint8_t* dst, std::size_t max, const std::uint8_t* stops,
                         int stop_count) {
  Machine& m = M();
  int offset = 0;
  ComPort* p = m.BlockPath ? PortAt(m, base, offset) : nullptr;
  if (!p || offset != 0) return {};
  // The FIFOs the drain pulls from the line stand for rounds of the service point.
  const DrainResult r = p->Uart->Drain(dst, max, stops, stop_count, m.RoundsLeft);
  m.RoundsLeft -= r.Refills;
  return r;
}

void TransmitBlock(std::uint16_t base, const std::uint8_t* src, std::size_t n) {
  Machine& m = M();
  int offset = 0;
  ComPort* p = m.BlockPath && !m.Pacing ? PortAt(m, base, offset) : nullptr;
  if (!p || offset != 0) {
    for (std::size_t i = 0; i < n; ++i) outb(base, src[i]);
    return;
  }
  p->Uart->WriteThrRun(src, n);
  ServicePoint();
}

std::size_t TransmitPassing(std::uint16_t base, const std::uint8_t* src, std::size_t n) {
  Machine& m = M();
  int offset = 0;
  if (!m.BlockPath || m.Pacing || !detail::g_pollers_running) return 0;
  ComPort* p = PortAt(m, base, offset);
  return p && offset == 0 ? p->Uart->WriteThrPassing(src, n) : 0;
}

void SetBlockPath(bool on) { M().BlockPath = on; }
bool BlockPath() { return M().BlockPath; }

void EnableInterrupts() {
  M().InterruptsOn = true;
  ServicePoint();
  DeliverInterrupts();
}

void DisableInterrupts() { M().InterruptsOn = false; }

bool InterruptsEnabled() { return M().InterruptsOn; }

std::uint32_t SaveAndDisable() {
  Machine& m = M();
  const std::uint32_t saved = m.InterruptsOn ? 1u : 0u;
  m.InterruptsOn = false;
  return saved;
}

void Restore(std::uint32_t saved) {
  if (saved & 1u) {
    EnableInterrupts();
  } else {
    M().InterruptsOn = false;
  }
}

void SetVector(int vector, InterruptHandler handler) { M().Vectors[static_cast<std::size_t>(vector & 0xFF)] = handler; }

InterruptHandler GetVector(int vector) { return M().Vectors[static_cast<std::size_t>(vector & 0xFF)]; }

std::uint16_t BiosComAddress(int index) {
  if (index < 0 || index > 3) return 0;
  return M().BiosCom[static_cast<std::size_t>(index)];
}

void SetBiosComAddress(int index, std::uint16_t address) {
  if (index >= 0 && index <= 3) M().BiosCom[static_cast<std::size_t>(index)] = address;
}

std::uint8_t BiosModelByte() { return M().ModelByte; }

bool SystemConfig(std::uint8_t& feature_byte) {
  SystemConfigTable table;
  if (!SystemConfigCall(table)) return false;
  feature_byte = table.Feature;
  return true;
}

void Shutdown() {
  SetCurrentSettings(DefaultSettings());  // as a machine made afresh would have them
  Machine* m = g_machine;
  if (!m) return;
  RemovePoller(m->Poller);
  for (ComPort& p : m->Com) {
    if (p.Uart) p.Uart->SetIrqOutput(nullptr);
  }
  g_machine = nullptr;
  delete m;
}

// --- com_ports.h ---

bool Install(const PlatformSettings& settings, std::string& error) {
  error.clear();
  std::array<std::unique_ptr<LineBackend>, 4> backends;
  for (std::size_t i = 0; i < 4; ++i) {
    const ComSetting& c = settings.Com[i];
    if (c.Kind == "none") continue;
    std::string why;
    backends[i] = MakeBackend(c.Kind, c.Args, why);
    if (!backends[i] && c.Kind == "modem" && !HasBackendKind("modem")) {
      backends[i] = std::make_unique<UnpluggedLine>();
    }
    if (!backends[i]) {
      error = "COM" + std::to_string(i + 1) + " (" + c.Kind + (c.Args.empty() ? "" : " " + c.Args) + "): " + why;
      return false;
    }
  }
  Shutdown();
  Machine& m = M();
  SetCurrentSettings(settings);
  m.Pacing = settings.Pacing;
  for (std::size_t i = 0; i < 4; ++i) {
    const ComSetting& c = settings.Com[i];
    if (!backends[i]) continue;
    const std::uint16_t base = c.Base ? c.Base : uart::kComBase[i];
    const int irq = c.Irq ? c.Irq : uart::kComIrq[i];
    PlacePort(m, static_cast<int>(i), std::move(backends[i]), c.Uart, base, irq);
  }
  return true;
}

bool InstallFromFile(std::string& error, const std::string& path) {
  PlatformSettings settings = DefaultSettings();
  if (!LoadSettingsFile(path, settings, error)) return false;
  return Install(settings, error);
}

LineBackend* AttachBackend(int com_index, std::unique_ptr<LineBackend> backend, UartVariant variant, std::uint16_t base,
                           int irq) {
  if (com_index < 0 || com_index > 3 || !backend) return nullptr;
  Machine& m = M();
  const ComSetting& c = CurrentSettings().Com[static_cast<std::size_t>(com_index)];
  if (!base) base = c.Base ? c.Base : uart::kComBase[com_index];
  if (!irq) irq = c.Irq ? c.Irq : uart::kComIrq[com_index];
  LineBackend* raw = backend.get();
  PlacePort(m, com_index, std::move(backend), variant, base, irq);
  return raw;
}

void DetachPort(int com_index) {
  if (com_index >= 0 && com_index <= 3) ClearPort(M(), com_index);
}

UartModel* ComUart(int com_index) {
  if (com_index < 0 || com_index > 3) return nullptr;
  return M().Com[static_cast<std::size_t>(com_index)].Uart.get();
}

LineBackend* ComBackend(int com_index) {
  if (com_index < 0 || com_index > 3) return nullptr;
  return M().Com[static_cast<std::size_t>(com_index)].Backend.get();
}

void SetPacing(bool on) {
  Machine& m = M();
  m.Pacing = on;
  for (ComPort& p : m.Com) {
    if (p.Uart) p.Uart->SetPacing(on);
  }
}

Pic8259& MasterPic() { return M().Master; }
Pic8259& SlavePic() { return M().Slave; }

void SetMachine(std::uint8_t model_byte, bool has_config_call, const SystemConfigTable& table) {
  Machine& m = M();
  m.ModelByte = model_byte;
  m.HasConfigCall = has_config_call;
  m.Config = table;
}

bool SystemConfigCall(SystemConfigTable& table) {
  const Machine& m = M();
  if (!m.HasConfigCall) return false;
  table = m.Config;
  return true;
}

}  // namespace platform::io
