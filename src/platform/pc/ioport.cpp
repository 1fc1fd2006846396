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
  std::unique_ptr<LineBackend> backend;
  std::unique_ptr<UartModel> uart;
  std::uint16_t base = 0;
  int irq = 0;
};

struct Machine {
  Machine() {
    // The masks a PC/AT BIOS leaves: timer, keyboard, cascade and the disk lines open.
    master.Write(1, 0xB8);
    slave.Write(1, 0xBD);
  }
  Pic8259 master{0x08};
  Pic8259 slave{0x70};
  std::array<ComPort, 4> com;
  std::array<InterruptHandler, 256> vectors{};
  std::array<std::uint16_t, 4> bios_com{};
  std::uint16_t irq_levels = 0;  // bit per IRQ line: some device drives it
  bool interrupts_on = true;
  bool delivering = false;
  bool pacing = false;
  bool block_path = true;
  int rounds_left = 0;  // receive rounds the current service point may still take
  int poller = 0;
  ComPort* last_port = nullptr;
  std::uint8_t model_byte = 0xFC;
  bool has_config_call = true;
  SystemConfigTable config;
};

Machine* g_machine = nullptr;

bool PollMachine();

[[gnu::noinline]] Machine& CreateMachine() {
  g_machine = new Machine;
  g_machine->poller = AddPoller(PollMachine);
  return *g_machine;
}

// Made on first use, so that the bus answers before anything has been installed.
inline Machine& M() { return g_machine ? *g_machine : CreateMachine(); }

// On the AT a card's IRQ 2 pin arrives at IRQ 9 of the second controller.
int WiredIrq(int irq) { return irq == 2 ? 9 : irq; }

void SyncCascade(Machine& m) { m.master.SetCascadeRequest(2, m.slave.Pending() >= 0); }

void DriveIrq(int irq, bool level) {
  Machine& m = M();
  irq = WiredIrq(irq) & 15;
  // Several UARTs may share a line (COM1 and COM3 on IRQ 4): the line is high while any of
  // them drives it.
  bool any = level;
  if (!level) {
    for (const ComPort& p : m.com) {
      if (p.uart && WiredIrq(p.irq) == irq && p.uart->IrqLevel()) any = true;
    }
  }
  const auto bit = static_cast<std::uint16_t>(1u << irq);
  m.irq_levels = any ? (m.irq_levels | bit) : (m.irq_levels & static_cast<std::uint16_t>(~bit));
  if (irq < 8) {
    m.master.SetInput(irq, any);  // the second controller's request is unchanged
  } else {
    m.slave.SetInput(irq - 8, any);
    SyncCascade(m);
  }
}

// Runs the handlers of pending interrupts while the flag is set, as the CPU would between
// instructions: the request is acknowledged, the flag is cleared for the handler and set
// again by its return.
bool DeliverInterrupts() {
  Machine& m = M();
  if (!m.interrupts_on || m.delivering) return false;
  bool any = false;
  for (int taken = 0; taken < 16; ++taken) {
    SyncCascade(m);
    const int line = m.master.Pending();
    if (line < 0) break;
    int irq = line;
    if (line == 2) {
      const int second = m.slave.Pending();
      if (second < 0) break;
      m.slave.Acknowledge(second);
      irq = 8 + second;
    }
    m.master.Acknowledge(line);
    SyncCascade(m);
    const int vector = irq < 8 ? m.master.VectorBase() + irq : m.slave.VectorBase() + (irq - 8);
    InterruptHandler handler = m.vectors[static_cast<std::size_t>(vector & 0xFF)];
    if (handler) {
      m.interrupts_on = false;
      m.delivering = true;
      handler();
      m.delivering = false;
      m.interrupts_on = true;
    } else if (irq >= 8) {
      m.slave.EndAndMask(irq - 8);
      m.master.Write(0, static_cast<std::uint8_t>(0x60 | 2));
    } else {
      m.master.EndAndMask(irq);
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
  m.rounds_left = kMaxReceiveRounds;
  while (m.rounds_left > 0) {
    --m.rounds_left;
    bool pulled = false;
    for (ComPort& p : m.com) {
      if (!p.uart) continue;
      if (p.uart->Poll()) did = true;
      if (p.uart->Pulled()) pulled = true;
    }
    const bool delivered = DeliverInterrupts();
    if (delivered) did = true;
    if (!pulled || !delivered) break;
  }
  return did;
}

ComPort* PortAt(Machine& m, std::uint16_t port, int& offset) {
  // The driver works one port at a time: the last port found is tried first.
  ComPort* last = m.last_port;
  if (last && last->uart && static_cast<std::uint16_t>(port - last->base) < 8) {
    offset = port - last->base;
    return last;
  }
  for (ComPort& p : m.com) {
    if (p.uart && port >= p.base && port < p.base + 8) {
      offset = port - p.base;
      m.last_port = &p;
      return &p;
    }
  }
  return nullptr;
}

void ClearPort(Machine& m, int index) {
  m.last_port = nullptr;
  ComPort& p = m.com[static_cast<std::size_t>(index)];
  if (p.uart) {
    p.uart->SetIrqOutput(nullptr);
    const int irq = p.irq;
    p.uart.reset();
    DriveIrq(irq, false);
  }
  p.backend.reset();
  m.bios_com[static_cast<std::size_t>(index)] = 0;
}

void PlacePort(Machine& m, int index, std::unique_ptr<LineBackend> backend, UartVariant variant, std::uint16_t base,
               int irq) {
  ClearPort(m, index);
  ComPort& p = m.com[static_cast<std::size_t>(index)];
  p.backend = std::move(backend);
  p.base = base;
  p.irq = irq;
  p.uart = std::make_unique<UartModel>(variant, p.backend.get());
  p.uart->SetPacing(m.pacing);
  p.uart->ShareReceiveRounds(&m.rounds_left);
  p.uart->SetIrqOutput([irq](bool level) { DriveIrq(irq, level); });
  m.bios_com[static_cast<std::size_t>(index)] = base;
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
    case kPic1Mask: SyncCascade(m); return m.master.Read(port & 1);
    case kPic2Command:
    case kPic2Mask: return m.slave.Read(port & 1);
    default: break;
  }
  int offset = 0;
  if (ComPort* p = PortAt(m, port, offset)) return p->uart->Read(offset);
  return 0xFF;  // nothing answers: the bus floats high
}

void outb(std::uint16_t port, std::uint8_t value) {
  Machine& m = M();
  int offset = 0;
  switch (port) {
    case kPic1Command:
    case kPic1Mask: m.master.Write(port & 1, value); break;
    case kPic2Command:
    case kPic2Mask:
      m.slave.Write(port & 1, value);
      SyncCascade(m);
      break;
    default:
      if (ComPort* p = PortAt(m, port, offset)) p->uart->Write(offset, value);
      break;
  }
  ServicePoint();
}

DrainResult ReceiveBlock(std::uint16_t base, std::uint8_t* dst, std::size_t max, const std::uint8_t* stops,
                         int stop_count) {
  Machine& m = M();
  int offset = 0;
  ComPort* p = m.block_path ? PortAt(m, base, offset) : nullptr;
  if (!p || offset != 0) return {};
  // The FIFOs the drain pulls from the line stand for rounds of the service point.
  const DrainResult r = p->uart->Drain(dst, max, stops, stop_count, m.rounds_left);
  m.rounds_left -= r.Refills;
  return r;
}

void TransmitBlock(std::uint16_t base, const std::uint8_t* src, std::size_t n) {
  Machine& m = M();
  int offset = 0;
  ComPort* p = m.block_path && !m.pacing ? PortAt(m, base, offset) : nullptr;
  if (!p || offset != 0) {
    for (std::size_t i = 0; i < n; ++i) outb(base, src[i]);
    return;
  }
  p->uart->WriteThrRun(src, n);
  ServicePoint();
}

std::size_t TransmitPassing(std::uint16_t base, const std::uint8_t* src, std::size_t n) {
  Machine& m = M();
  int offset = 0;
  if (!m.block_path || m.pacing || !detail::g_pollers_running) return 0;
  ComPort* p = PortAt(m, base, offset);
  return p && offset == 0 ? p->uart->WriteThrPassing(src, n) : 0;
}

void SetBlockPath(bool on) { M().block_path = on; }
bool BlockPath() { return M().block_path; }

void EnableInterrupts() {
  M().interrupts_on = true;
  ServicePoint();
  DeliverInterrupts();
}

void DisableInterrupts() { M().interrupts_on = false; }

bool InterruptsEnabled() { return M().interrupts_on; }

std::uint32_t SaveAndDisable() {
  Machine& m = M();
  const std::uint32_t saved = m.interrupts_on ? 1u : 0u;
  m.interrupts_on = false;
  return saved;
}

void Restore(std::uint32_t saved) {
  if (saved & 1u) {
    EnableInterrupts();
  } else {
    M().interrupts_on = false;
  }
}

void SetVector(int vector, InterruptHandler handler) { M().vectors[static_cast<std::size_t>(vector & 0xFF)] = handler; }

InterruptHandler GetVector(int vector) { return M().vectors[static_cast<std::size_t>(vector & 0xFF)]; }

std::uint16_t BiosComAddress(int index) {
  if (index < 0 || index > 3) return 0;
  return M().bios_com[static_cast<std::size_t>(index)];
}

void SetBiosComAddress(int index, std::uint16_t address) {
  if (index >= 0 && index <= 3) M().bios_com[static_cast<std::size_t>(index)] = address;
}

std::uint8_t BiosModelByte() { return M().model_byte; }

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
  RemovePoller(m->poller);
  for (ComPort& p : m->com) {
    if (p.uart) p.uart->SetIrqOutput(nullptr);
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
  m.pacing = settings.Pacing;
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
  return M().com[static_cast<std::size_t>(com_index)].uart.get();
}

LineBackend* ComBackend(int com_index) {
  if (com_index < 0 || com_index > 3) return nullptr;
  return M().com[static_cast<std::size_t>(com_index)].backend.get();
}

void SetPacing(bool on) {
  Machine& m = M();
  m.pacing = on;
  for (ComPort& p : m.com) {
    if (p.uart) p.uart->SetPacing(on);
  }
}

Pic8259& MasterPic() { return M().master; }
Pic8259& SlavePic() { return M().slave; }

void SetMachine(std::uint8_t model_byte, bool has_config_call, const SystemConfigTable& table) {
  Machine& m = M();
  m.model_byte = model_byte;
  m.has_config_call = has_config_call;
  m.config = table;
}

bool SystemConfigCall(SystemConfigTable& table) {
  const Machine& m = M();
  if (!m.has_config_call) return false;
  table = m.config;
  return true;
}

}  // namespace platform::io
