/*
 * Turns port settings into UART register accesses and keeps the PortRecord's copies in step with
 * the chip. Functions taking a base address need no open port, so OpenPort can probe and save a
 * chip before it has a slot; those taking a PortRecord also update its fields. ComTables is shared
 * state: OpenPort takes its addresses there, and saving and restoring search it by base to find
 * the chip's interrupt vector. The divisor bytes share offsets with the data and interrupt-enable
 * registers, so the divisor is reached with interrupts off and the line control value is written
 * back before they return.
 */
#include "comm/uart_chip.h"

#include "comm/comm_error.h"
#include "comm/irq_guard.h"
#include "comm/port_driver.h"
#include "comm/uart_driver.h"
#include "platform/pc/ioport.h"

namespace comm {

using platform::io::inb;
using platform::io::outb;
using namespace platform::uart;

namespace {

constexpr std::array<ComResources, kComPorts> kInitialComTables = {{
    {kComBase[0], kComIrq[0], 0x0C},
    {kComBase[1], kComIrq[1], 0x0B},
    {kComBase[2], kComIrq[2], 0x0C},
    {kComBase[3], kComIrq[3], 0x0B},
    {0x4220, 3, 0x0B},
    {0x4228, 3, 0x0B},
    {0x5220, 3, 0x0B},
    {0x5228, 3, 0x0B},
}};

// A status wait gives up after this many reads, so that a chip that never gets there
// cannot hang the program.
constexpr int kStatusPolls = 30000;

// True as soon as a bit of the mask is set. The callers ignore a false result and carry on, so a
// stuck chip costs time but does not stop the operation.
bool WaitLsr(std::uint16_t base, std::uint8_t bit) {
  for (int i = 0; i < kStatusPolls; ++i)
    if (inb(base + kLsr) & bit) return true;
  return false;
}

}  // namespace

std::array<ComResources, kComPorts> ComTables = kInitialComTables;
std::uint8_t Com34Mode = 2;

void ResetComTables() {
  ComTables = kInitialComTables;
  Com34Mode = 2;
}

// Rewrites both rows at each open of index 2 or 3, so values put there by hand last only while
// Com34Mode is outside 0..2.
void ApplyCom34Defaults() {
  bool ps2;
  switch (Com34Mode) {
    case 0: ps2 = true; break;
    case 1: ps2 = false; break;
    case 2: ps2 = IsPs2Class(); break;
    default: return;
  }
  if (ps2) {
    ComTables[2] = {0x3220, 3, 0x0B};
    ComTables[3] = {0x3228, 3, 0x0B};
  } else {
    ComTables[2] = kInitialComTables[2];
    ComTables[3] = kInitialComTables[3];
  }
}

const char* UartTypeName(std::uint8_t type) {
  switch (type) {
    case kUart8250B: return "8250B";
    case kUart16450: return "8250A/16450";
    case kUart16550: return "16550";
    case kUart16550A: return "16550A";
    default: return "No UART";
  }
}

// A zero base, irq or vector means "leave as it is", and a lone irq or vector supplies the other:
// irq 10 gives vector 72h, vector 0Bh gives IRQ 3. When both are given they are stored as passed.
// A refused call changes no table entry.
void SetPortResources(std::uint8_t com, std::uint16_t base, std::uint8_t irq, std::uint8_t vector) {
  CommError = 0;
  // A vector given alone must name an IRQ line 0..15 (08h..0Fh or 68h..77h); any other
  // would leave an IRQ number that masks and unmasks the wrong line.
  const int derived_irq = vector <= 0x0F ? vector - 8 : vector - 0x68;
  if (com >= kComPorts || irq > 15 || (irq == 0 && vector != 0 && (derived_irq < 0 || derived_irq > 15))) {
    CommError = kErrBadArgument;
    return;
  }
  ComResources& r = ComTables[com];
  if (base != 0) r.Base = base;
  if (irq != 0) {
    r.Irq = irq;
    if (vector == 0) r.Vector = static_cast<std::uint8_t>(irq < 8 ? irq + 8 : irq + 0x68);
  }
  if (vector != 0) {
    r.Vector = vector;
    if (irq == 0) r.Irq = static_cast<std::uint8_t>(derived_irq);
  }
  // Mode 3 keeps ApplyCom34Defaults from overwriting these values at the next open.
  if (com == 2 || com == 3) Com34Mode = 3;
}

// An empty address usually reads FFh, which fails the test of bits a UART holds at 0. The second
// test needs a register that really keeps a written 0; the old IER value is then put back.
bool UartPresent(std::uint16_t base) {
  if ((inb(base + kIer) & kIerUnused) != 0 || (inb(base + kIir) & kIirUnused) != 0 ||
      (inb(base + kMcr) & kMcrUnused) != 0)
    return false;
  const std::uint8_t ier = inb(base + kIer);
  outb(base + kIer, 0x00);
  const bool ok = inb(base + kIer) == 0x00;
  outb(base + kIer, ier);
  return ok;
}

std::uint8_t DetectUartType(std::uint16_t base, bool presence_test) {
  if (presence_test && !UartPresent(base)) return kNoUart;
  // The 8250B has no scratch register, so a value that does not read back settles the type, with
  // nothing to restore.
  const std::uint8_t scr = inb(base + kScr);
  outb(base + kScr, 0xF0);
  if (inb(base + kScr) != 0xF0) return kUart8250B;
  outb(base + kScr, scr);
  const std::uint8_t before = inb(base + kIir);
  outb(base + kFcr, kFcrEnable | kFcrTrigger14);
  const std::uint8_t iir = inb(base + kIir);
  // A FIFO that was off before the probe is switched off again; one already working stays on.
  if ((before & kIirFifoMask) != kIirFifoWorking) {
    outb(base + kFcr, kFcrEnable);
    outb(base + kFcr, 0x00);
  }
  switch (iir & kIirFifoMask) {
    case kIirFifoUnusable: return kUart16550;
    case kIirFifoWorking: return kUart16550A;
    default: return kUart16450;  // 00, and the unnamed 01
  }
}

// The level is rounded down to a trigger the chip offers (10 gives 8, 3 gives 1) and is ignored
// when disabling.
void SetFifo(std::uint16_t base, bool enable, std::uint8_t level) {
  outb(base + kFcr, kFcrEnable);
  outb(base + kFcr, enable ? FifoControlFor(level) : 0x00);
}

// Example: even parity, 7 data bits, 1 stop bit gives 18h | 2 = 1Ah. On false, lcr is left
// untouched.
bool LineControlFor(std::uint8_t parity, std::uint8_t data_bits, std::uint8_t stop_bits, std::uint8_t& lcr) {
  static constexpr std::uint8_t kParityBits[] = {0x00, 0x08, 0x18, 0x28, 0x38};
  if (parity > 4 || data_bits < 5 || data_bits > 8 || stop_bits < 1 || stop_bits > 2) return false;
  lcr = static_cast<std::uint8_t>(kParityBits[parity] | (data_bits - 5) | (stop_bits == 2 ? kLcrTwoStopBits : 0));
  return true;
}

void DecodeLineControl(std::uint8_t lcr, std::uint8_t& parity, std::uint8_t& data_bits, std::uint8_t& stop_bits) {
  // Indexed by the three parity bits, whose lowest is parity enable, so even indexes mean none.
  // 1Ah gives index 3, even parity.
  static constexpr std::uint8_t kParityOf[] = {0, 1, 0, 2, 0, 3, 0, 4};
  data_bits = static_cast<std::uint8_t>((lcr & kLcrWordLengthMask) + 5);
  stop_bits = (lcr & kLcrTwoStopBits) ? 2 : 1;
  parity = kParityOf[(lcr & kLcrParityMask) >> kLcrParityShift];
}

// Both speed and format are checked before the chip is touched, so a rejected call leaves the line
// as it was. Baud 0 changes the format only. The record keeps the rate asked for, while the chip
// runs at the divisor's: 50000 gives divisor 2, which is 57600.
void SetLine(PortRecord* p, std::int32_t baud, std::uint8_t parity, std::uint8_t data_bits, std::uint8_t stop_bits) {
  CommError = 0;
  if (p == nullptr) {
    CommError = kErrBadArgument;
    return;
  }
  const std::uint16_t divisor = DivisorFor(baud);
  if (baud != 0 && divisor == 0) {
    ReportPortError(p, Warning(kErrBadBaud));
    return;
  }
  std::uint8_t lcr = 0;
  if (!LineControlFor(parity, data_bits, stop_bits, lcr)) {
    ReportPortError(p, Warning(kErrBadArgument));
    return;
  }
  if (baud != 0) {
    IrqGuard off;
    outb(p->Base + kLcr, kLcrDlab);
    outb(p->Base + kDll, static_cast<std::uint8_t>(divisor & 0xFF));
    outb(p->Base + kDlm, static_cast<std::uint8_t>(divisor >> 8));
    // Closes the divisor window with the old format; the new one follows below. On a newly opened
    // port LineControl is still 0.
    outb(p->Base + kLcr, p->LineControl);
    p->Baud = baud;
  }
  p->LineControl = lcr;
  outb(p->Base + kLcr, lcr);
  p->Parity = parity;
  p->DataBits = data_bits;
  p->StopBits = stop_bits;
  // After a speed change the status copies start afresh, and a byte or interrupt cause left from
  // the old speed is read away.
  if (baud != 0) {
    p->LineStatus = inb(p->Base + kLsr);
    p->ModemStatus = inb(p->Base + kMsr);
    (void)inb(p->Base + kRbr);
    (void)inb(p->Base + kIir);
  }
}

void GetLine(PortRecord* p, std::int32_t& baud, std::uint8_t& parity, std::uint8_t& data_bits, std::uint8_t& stop_bits,
             bool from_chip) {
  if (p == nullptr) {
    CommError = kErrBadArgument;
    return;
  }
  if (from_chip) {
    std::uint8_t lcr, dll, dlm;
    {
      IrqGuard off;
      WaitLsr(p->Base, kLsrTxEmpty);
      lcr = inb(p->Base + kLcr);
      outb(p->Base + kLcr, kLcrDlab);
      dll = inb(p->Base + kDll);
      dlm = inb(p->Base + kDlm);
      outb(p->Base + kLcr, lcr);
    }
    const unsigned divisor = dlm * 256u + dll;
    // Divisor 12 gives 9600. Zero is reported as the top rate, which also avoids dividing by it.
    p->Baud = divisor == 0 ? kMaxBaud : static_cast<std::int32_t>(kMaxBaud / divisor);
    DecodeLineControl(lcr, p->Parity, p->DataBits, p->StopBits);
  }
  baud = p->Baud;
  parity = p->Parity;
  data_bits = p->DataBits;
  stop_bits = p->StopBits;
}

// OUT2 is set every time because on a PC it gates the chip's interrupt line; without it the
// handler would never run.
void SetModemControl(PortRecord* p, bool dtr, bool rts) {
  if (p == nullptr) return;
  p->ModemControl = static_cast<std::uint8_t>(kMcrOut2 | (dtr ? kMcrDtr : 0) | (rts ? kMcrRts : 0));
  outb(p->Base + kMcr, p->ModemControl);
}

void GetModemControl(PortRecord* p, bool& dtr, bool& rts) {
  if (p == nullptr) return;
  const std::uint8_t mcr = inb(p->Base + kMcr);
  dtr = (mcr & kMcrDtr) != 0;
  rts = (mcr & kMcrRts) != 0;
  p->ModemControl = mcr;
}

// The zero byte gives the break a character to start on: the break bit is set once that byte has
// moved to the shift register and cleared when the transmitter is empty, so the break lasts about
// one character.
void SendBreak(PortRecord* p) {
  CommError = 0;
  if (p == nullptr) return;
  const std::uint8_t lcr = inb(p->Base + kLcr);
  IrqGuard off;
  WaitLsr(p->Base, kLsrThrEmpty);
  outb(p->Base + kThr, 0x00);
  WaitLsr(p->Base, kLsrThrEmpty);
  outb(p->Base + kLcr, static_cast<std::uint8_t>(lcr | kLcrBreak));
  WaitLsr(p->Base, kLsrTxEmpty);
  outb(p->Base + kLcr, lcr);
}

// Reading the register clears its error bits in the chip, so the record's copy is where GetChar
// can still find them.
std::uint8_t GetLineStatus(PortRecord* p) {
  if (p == nullptr) return 0;
  p->LineStatus = inb(p->Base + kLsr);
  return p->LineStatus;
}

void SaveUartRegisters(std::uint16_t base, UartState& s) {
  s.Ier = inb(base + kIer);
  s.Mcr = inb(base + kMcr);
  s.Lcr = inb(base + kLcr);
  {
    IrqGuard off;
    outb(base + kLcr, static_cast<std::uint8_t>(s.Lcr | kLcrDlab));
    s.DivisorLow = inb(base + kDll);
    s.DivisorHigh = inb(base + kDlm);
    outb(base + kLcr, s.Lcr);
  }
  if (DetectUartType(base, false) == kUart16550A) s.FifoState = inb(base + kIir);
  for (const ComResources& r : ComTables)
    if (r.Base == base) {
      s.Vector = platform::io::GetVector(r.Vector);
      break;
    }
}

void RestoreUartRegisters(std::uint16_t base, const UartState& s) {
  // IER shares its offset with the high divisor byte, so this write relies on the divisor window
  // being closed.
  outb(base + kIer, s.Ier);
  outb(base + kMcr, s.Mcr);
  {
    IrqGuard off;
    outb(base + kLcr, static_cast<std::uint8_t>(s.Lcr | kLcrDlab));
    outb(base + kDll, s.DivisorLow);
    outb(base + kDlm, s.DivisorHigh);
    outb(base + kLcr, s.Lcr);
  }
  if (DetectUartType(base, false) == kUart16550A) {
    // The saved IIR shows that the FIFO was on but not its trigger level, so 8 is used.
    if ((s.FifoState & kIirFifoMask) == kIirFifoWorking)
      SetFifo(base, true, 8);
    else
      SetFifo(base, false);
  }
  for (const ComResources& r : ComTables)
    if (r.Base == base) platform::io::SetVector(r.Vector, s.Vector);
}

void SavePortState(PortRecord* p, UartState& s) {
  if (p != nullptr) SaveUartRegisters(p->Base, s);
}

// Refreshes only the status copies; the record's speed and format fields follow at the next
// GetLine with from_chip.
void RestorePortState(PortRecord* p, const UartState& s) {
  if (p == nullptr) return;
  RestoreUartRegisters(p->Base, s);
  p->LineStatus = inb(p->Base + kLsr);
  p->ModemStatus = inb(p->Base + kMsr);
  (void)inb(p->Base + kRbr);
  (void)inb(p->Base + kIir);
}

}  // namespace comm
