#include "comm/uart_driver.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "comm/comm_error.h"
#include "comm/irq_guard.h"
#include "comm/mem_checked.h"
#include "comm/port_driver.h"
#include "comm/uart_chip.h"
#include "platform/pc/ioport.h"
#include "platform/pc/pic8259.h"

namespace comm {

using platform::io::inb;
using platform::io::outb;
using namespace platform::uart;
using platform::io::kCascadeLine;
using platform::io::kEndOfInterrupt;
using platform::io::kPic1Command;
using platform::io::kPic1Mask;
using platform::io::kPic2Command;
using platform::io::kPic2Mask;

namespace {

bool g_entry_used[kInterruptEntries] = {};

// One dispatch pass serves every pending cause; this many passes in one interrupt mean
// a chip that never clears its cause, and the handler leaves rather than hang.
constexpr int kMaxDispatchPasses = 512;
constexpr int kFifoDepth = 16;
constexpr int kLsrPolls = 30000;

void Advance(std::uint8_t*& pos, std::uint8_t* start, std::uint8_t* end) {
  if (++pos == end) pos = start;
}

void SendDirect(PortRecord* p, std::uint8_t b) {
  if (p->ThrIntEnabled) p->ThrEmpty = false;
  for (int i = 0; i < kLsrPolls; ++i)
    if (inb(p->Base + kLsr) & kLsrThrEmpty) break;
  outb(p->Base + kThr, b);
}

bool HeldByLines(const PortRecord* p) { return ((p->ModemStatus ^ p->HwTxExpected) & p->HwTxMask) != 0; }
bool HeldByXoff(const PortRecord* p) { return (p->SwFlowOptions & kSwFlowObey) && p->TxHeldByXoff; }

void TransmitNext(PortRecord* p) {
  if (p->TxCount == 0) return;  // nothing queued: never send a stale byte
  if (HeldByLines(p)) {
    p->TxBlock = kTxHeldByHardware;
    return;
  }
  if (HeldByXoff(p)) {
    p->TxBlock = kTxHeldByXoff;
    return;
  }
  outb(p->Base + kIer, kIerAll);
  p->ThrIntEnabled = true;
  SendDirect(p, *p->TxTail);
  p->TxBlock = kTxSent;
  --p->TxCount;
  Advance(p->TxTail, p->TxBuffer, p->TxEnd);
}

// After TransmitNext at a transmitter interrupt of a 16550A: the rest of its empty
// transmit FIFO, while the far side lets us send. The holds change only in this handler
// or with interrupts off, so one look serves the whole fill; the bytes go to the chip in
// at most two runs (the ring may wrap).
void FillTransmitFifo(PortRecord* p) {
  if (HeldByLines(p) || HeldByXoff(p)) return;  // the next transmitter interrupt finds the hold
  std::size_t room = kFifoDepth - 1;
  while (room > 0 && p->TxCount > 0) {
    const std::size_t n = std::min({room, std::size_t{p->TxCount}, static_cast<std::size_t>(p->TxEnd - p->TxTail)});
    platform::io::TransmitBlock(p->Base + kThr, p->TxTail, n);
    p->TxCount = static_cast<std::uint16_t>(p->TxCount - n);
    p->TxTail += n;
    if (p->TxTail == p->TxEnd) p->TxTail = p->TxBuffer;
    room -= n;
  }
}

// After FillTransmitFifo: the passes the handler would go on making while the transmitter
// alone is pending and every byte leaves the chip at once, taken together where nothing
// can happen between them (platform::io::TransmitPassing), at most `passes` of them. The
// chip ends the run at the pass whose IIR read would find another cause (a received XOFF,
// CTS dropped), so the loop serves it before anything more leaves the ring. Where the line
// stops taking bytes the pass it stopped in is completed through the FIFO, as it would have
// been. Returns the passes the bytes stand for.
int SendFollowingPasses(PortRecord* p, int passes) {
  if (passes <= 0 || HeldByLines(p) || HeldByXoff(p)) return 0;
  std::size_t budget = static_cast<std::size_t>(passes) * kFifoDepth;
  std::size_t sent = 0;
  while (budget > 0 && p->TxCount > 0) {
    // Runs hold whole passes: the pass that crosses the end of the ring goes on its own.
    std::uint8_t across[kFifoDepth];
    const std::uint8_t* run = p->TxTail;
    const std::size_t to_end = static_cast<std::size_t>(p->TxEnd - p->TxTail);
    std::size_t n = std::min(budget, std::size_t{p->TxCount});
    if (n > to_end && to_end >= kFifoDepth) {
      n = to_end - to_end % kFifoDepth;
    } else if (n > to_end) {
      n = std::min<std::size_t>(n, kFifoDepth);
      std::memcpy(across, p->TxTail, to_end);
      std::memcpy(across + to_end, p->TxBuffer, n - to_end);
      run = across;
    }
    const std::size_t k = platform::io::TransmitPassing(p->Base + kThr, run, n);
    p->TxCount = static_cast<std::uint16_t>(p->TxCount - k);
    std::size_t at = static_cast<std::size_t>(p->TxTail - p->TxBuffer) + k;
    if (at >= p->TxSize) at -= p->TxSize;
    p->TxTail = p->TxBuffer + at;
    budget -= k;
    sent += k;
    if (k < n) break;
  }
  if (sent == 0) return 0;
  if (sent % kFifoDepth != 0 && p->TxCount > 0 && budget > 0) {
    // The line stopped taking bytes in the middle of a pass: the rest of that pass's FIFO.
    const std::size_t rest = kFifoDepth - sent % kFifoDepth;
    for (std::size_t i = 0; i < rest && p->TxCount > 0; ++i) {
      outb(p->Base + kThr, *p->TxTail);
      --p->TxCount;
      Advance(p->TxTail, p->TxBuffer, p->TxEnd);
    }
    sent += rest;
  }
  return static_cast<int>((sent + kFifoDepth - 1) / kFifoDepth);
}

// What a received byte does once read: flow-control characters act at once, the receive
// buffer takes the rest (holding the far side back as it fills); false when it was dropped
// on a full buffer.
bool TakeByte(PortRecord* p, std::uint8_t b) {
  bool store = true;
  if (p->SwFlowOptions & kSwFlowObey) {
    if (b == p->XoffChar) {
      p->TxHeldByXoff = true;
      store = false;
    } else if (b == p->XonChar) {
      p->TxHeldByXoff = false;
      if (p->TxCount > 0) TransmitNext(p);
      store = false;
    }
  }
  if (store) {
    if ((p->SwFlowOptions & kSwFlowSend) && p->RxCount >= p->SwHighMark && !p->XoffSent) {
      p->XoffSent = true;
      SendDirect(p, p->XoffChar);
    }
    if (p->HwRxLines != 0 && p->RxCount >= p->HwHighMark && !p->HwRxHeld) {
      p->ModemControl ^= p->HwRxLines;
      p->HwRxHeld = true;
      outb(p->Base + kMcr, p->ModemControl);
    }
    if (p->RxCount < p->RxSize) {
      *p->RxHead = b;
      ++p->RxCount;
      Advance(p->RxHead, p->RxBuffer, p->RxEnd);
    } else {
      if (p->RxDropped != 0xFFFF) ++p->RxDropped;
      return false;
    }
  }
  return true;
}

// After a byte in FIFO mode: the line status, and whether the FIFO holds another.
bool MoreInFifo(PortRecord* p, std::uint8_t iir) {
  if ((iir & kIirFifoMask) != kIirFifoWorking) return false;
  const std::uint8_t lsr = inb(p->Base + kLsr);
  p->LineStatus |= lsr;
  return (lsr & kLsrDataReady) != 0;
}

// One received byte through the registers; true when the FIFO holds another.
bool ReceiveByte(PortRecord* p, std::uint8_t iir) { return TakeByte(p, inb(p->Base + kRbr)) && MoreInFifo(p, iir); }

// Received bytes as a block where none needs the per-byte path: the machine drains the
// 16550A's FIFO (and the line behind it) as the RBR and LSR reads would. The block ends
// before the byte that would cross a flow-control threshold or find the buffer full, and
// right after a flow-control character, so that those take the per-byte path in the same
// order as before. False when no block could be taken.
bool ReceiveBlock(PortRecord* p, std::uint8_t iir) {
  if ((iir & kIirFifoMask) != kIirFifoWorking) return false;
  std::size_t window = static_cast<std::size_t>(p->RxSize - p->RxCount);
  auto below = [&](std::uint16_t mark) {
    window = std::min<std::size_t>(window, p->RxCount < mark ? mark - p->RxCount : 0);
  };
  if ((p->SwFlowOptions & kSwFlowSend) && !p->XoffSent) below(p->SwHighMark);
  if (p->HwRxLines != 0 && !p->HwRxHeld) below(p->HwHighMark);
  std::uint8_t block[4096];
  window = std::min(window, sizeof block);
  if (window == 0) return false;
  const std::uint8_t stops[2] = {p->XoffChar, p->XonChar};
  const int stop_count = (p->SwFlowOptions & kSwFlowObey) ? 2 : 0;
  const platform::io::DrainResult r = platform::io::ReceiveBlock(p->Base, block, window, stops, stop_count);
  if (r.Taken == 0) return false;
  // Inside the window every byte is stored and crosses nothing; only a stop byte (the last)
  // acts as a flow character.
  const std::size_t plain = r.Stopped ? r.Taken - 1 : r.Taken;
  const std::size_t first = std::min<std::size_t>(plain, static_cast<std::size_t>(p->RxEnd - p->RxHead));
  std::memcpy(p->RxHead, block, first);
  std::memcpy(p->RxBuffer, block + first, plain - first);
  p->RxHead = plain - first > 0 || p->RxHead + first == p->RxEnd ? p->RxBuffer + (plain - first) : p->RxHead + first;
  p->RxCount = static_cast<std::uint16_t>(p->RxCount + plain);
  if (r.Stopped) TakeByte(p, block[plain]);
  p->LineStatus |= r.Lsr;
  // The rest of a FIFO's worth byte by byte, as the pass would have gone on.
  bool more = r.Stopped ? MoreInFifo(p, iir) : r.More;
  for (int k = 0; more && k < kFifoDepth; ++k) more = ReceiveByte(p, iir);
  return true;
}

void HandleInterrupt(int entry) {
  PortRecord* p = PortTable[entry - 1];
  if (p == nullptr) return;
  std::uint8_t iir = inb(p->Base + kIir);
  for (int pass = 0; (iir & kIirNoInterrupt) == 0 && pass < kMaxDispatchPasses; ++pass) {
    switch (iir & kIirBasicCauseMask) {
      case kIirLineStatus: p->LineStatus |= inb(p->Base + kLsr); break;
      case kIirRxData:
        // One FIFO's worth per pass: on an emulated line the FIFO can refill while it is
        // drained, and the pass limit below must still bound the time spent here.
        if (!ReceiveBlock(p, iir)) {
          for (int n = 1; ReceiveByte(p, iir) && n < kFifoDepth; ++n) {
          }
        }
        break;
      case kIirThrEmpty:
        p->ThrEmpty = true;
        p->LineStatus |= inb(p->Base + kLsr);
        if (p->TxCount > 0 && p->TxBlock == kTxSent) {
          TransmitNext(p);
          // The FIFO holds what real hardware would already have been given; a hold that
          // comes while it goes out is found by the next IIR read, before the next fill.
          if ((iir & kIirFifoMask) == kIirFifoWorking) {
            FillTransmitFifo(p);
            pass += SendFollowingPasses(p, kMaxDispatchPasses - pass - 1);
          }
        } else {
          outb(p->Base + kIer, kIerRxData | kIerLineStatus | kIerModemStatus);
          p->ThrIntEnabled = false;
        }
        break;
      default: {
        const std::uint8_t msr = inb(p->Base + kMsr);
        p->ModemStatus =
            static_cast<std::uint8_t>(msr | (p->ModemStatus & (kMsrDeltaCts | kMsrDeltaDsr | kMsrDeltaDcd)));
        if (p->TxCount > 0) TransmitNext(p);
        break;
      }
    }
    iir = inb(p->Base + kIir);
  }
  if (p->Options & kOptSecondPic) outb(kPic2Command, kEndOfInterrupt);
  outb(kPic1Command, kEndOfInterrupt);
  if (!p->NoIerRearm) {
    const std::uint8_t ier = inb(p->Base + kIer);
    outb(p->Base + kIer, 0x00);
    outb(p->Base + kIer, ier);
  }
}

template <int K>
void IsrEntry() {
  HandleInterrupt(K);
}

constexpr platform::io::InterruptHandler kEntries[kInterruptEntries] = {
    IsrEntry<1>, IsrEntry<2>, IsrEntry<3>, IsrEntry<4>, IsrEntry<5>, IsrEntry<6>, IsrEntry<7>, IsrEntry<8>,
};

// Releases a port that did not finish opening (or is closing): buffers, entry, slot, record.
void Release(PortRecord*& p) {
  PortRecord* r = p;
  p = nullptr;
  if (r == nullptr) return;
  if (r->Slot >= 1 && r->Slot <= kPortSlots && PortTable[r->Slot - 1] == r) PortTable[r->Slot - 1] = nullptr;
  if (r->IsrEntry >= 1 && r->IsrEntry <= kInterruptEntries) g_entry_used[r->IsrEntry - 1] = false;
  void* rx = r->RxBuffer;
  void* tx = r->TxBuffer;
  FreeMemChecked(rx, r->RxSize);
  FreeMemChecked(tx, r->TxSize);
  r->~PortRecord();
  void* mem = r;
  FreeMemChecked(mem, sizeof(PortRecord));
}

std::uint16_t MaskPort(const PortRecord* p) { return p->Irq < 8 ? kPic1Mask : kPic2Mask; }
std::uint8_t MaskBit(const PortRecord* p) { return static_cast<std::uint8_t>(1u << (p->Irq & 7)); }

}  // namespace

void InitUartDriver() {
  Driver.OpenPortFull = OpenPortFull;
  Driver.OpenPort = OpenPort;
  Driver.ClosePort = ClosePort;
  Driver.SetLine = SetLine;
  Driver.GetLine = GetLine;
  Driver.SetModemControl = SetModemControl;
  Driver.GetModemControl = GetModemControl;
  Driver.GetChar = GetChar;
  Driver.PeekChar = PeekChar;
  Driver.PutChar = PutChar;
  Driver.StartTransmit = StartTransmit;
  Driver.CharReady = CharReady;
  Driver.TransmitReady = TransmitReady;
  Driver.SendBreak = SendBreak;
  Driver.ActivatePort = ActivatePort;
  Driver.DeactivatePort = DeactivatePort;
  Driver.SavePortState = SavePortState;
  Driver.RestorePortState = RestorePortState;
  Driver.ReportPortError = ReportPortError;
  Driver.GetLineStatus = GetLineStatus;
  Driver.GetModemStatus = GetModemStatus;
  Driver.SetHardwareFlow = SetHardwareFlow;
  Driver.HardwareFlowState = HardwareFlowState;
  Driver.SetSoftwareFlow = SetSoftwareFlow;
  Driver.SoftwareFlowState = SoftwareFlowState;
  Driver.SetFlowChars = SetFlowChars;
  Driver.GetBufferStats = GetBufferStats;
  Driver.FlushPortBuffers = FlushPortBuffers;
  Driver.SetPortResources = SetPortResources;
  for (bool& used : g_entry_used) used = false;
}

int InterruptEntriesInUse() {
  return static_cast<int>(std::count(std::begin(g_entry_used), std::end(g_entry_used), true));
}

void OpenPort(PortRecord*& p, std::uint8_t com, std::uint16_t rx_size, std::uint16_t tx_size) {
  CommError = 0;
  p = nullptr;
  if (rx_size < kMinBufferSize || rx_size > kMaxBufferSize || tx_size < kMinBufferSize || tx_size > kMaxBufferSize) {
    CommError = kErrBadSize;
    return;
  }
  if (com >= kComPorts) {
    CommError = kErrBadArgument;
    return;
  }
  void* mem = nullptr;
  if (!GetMemChecked(mem, sizeof(PortRecord))) {
    CommError = kErrNoMemory;
    return;
  }
  PortRecord* r = new (mem) PortRecord();
  r->RxSize = rx_size;
  r->TxSize = tx_size;
  void* rx = nullptr;
  void* tx = nullptr;
  const bool got_rx = GetMemChecked(rx, rx_size);
  r->RxBuffer = static_cast<std::uint8_t*>(rx);
  const bool got_tx = got_rx && GetMemChecked(tx, tx_size);
  r->TxBuffer = static_cast<std::uint8_t*>(tx);
  if (!got_rx || !got_tx) {
    Release(r);
    CommError = kErrNoMemory;
    return;
  }
  if (com == 2 || com == 3) ApplyCom34Defaults();
  r->Base = ComTables[com].Base;
  r->Vector = ComTables[com].Vector;
  r->ComIndex = com;
  if (!UartPresent(r->Base)) {
    Release(r);
    CommError = kErrNoUart;
    return;
  }
  SaveUartRegisters(r->Base, r->SavedState);
  int slot = 0;
  for (int k = 1; k <= kPortSlots && slot == 0; ++k)
    if (PortTable[k - 1] == nullptr) slot = k;
  int entry = 0;
  for (int k = 1; k <= kInterruptEntries && entry == 0; ++k)
    if (!g_entry_used[k - 1]) entry = k;
  if (slot == 0 || entry == 0) {
    Release(r);
    CommError = kErrNoPortSlot;
    return;
  }
  r->Slot = static_cast<std::uint8_t>(slot);
  r->IsrEntry = static_cast<std::uint8_t>(entry);
  g_entry_used[entry - 1] = true;
  PortTable[slot - 1] = r;

  r->SwFlowOptions = 0;
  r->TxHeldByXoff = r->XoffSent = false;
  r->XonChar = 0x11;
  r->XoffChar = 0x13;
  r->HwRxLines = r->HwTxMask = 0;
  r->HwRxHeld = false;
  r->TxBlock = kTxSent;
  r->RxCount = r->TxCount = 0;
  r->RxHead = r->RxTail = r->RxBuffer;
  r->RxEnd = r->RxBuffer + rx_size;
  r->TxHead = r->TxTail = r->TxBuffer;
  r->TxEnd = r->TxBuffer + tx_size;
  r->Options = kDefaultOptions;
  r->StripErrorClass = false;
  r->ThrEmpty = true;
  r->ThrIntEnabled = false;
  r->RxDropped = 0;
  r->CloseOp = ClosePort;
  r->AbortCheck = [] { return false; };
  r->NoIerRearm = DetectUartType(r->Base, false) == kUart8250B;
  std::int32_t baud;
  std::uint8_t parity, data, stop;
  GetLine(r, baud, parity, data, stop, true);
  r->LineControl = 0;
  bool dtr, rts;
  GetModemControl(r, dtr, rts);
  r->Irq = ComTables[com].Irq;
  DeactivatePort(r, false);
  ActivatePort(r, true);
  p = r;
}

void OpenPortFull(PortRecord*& p, std::uint8_t com, std::int32_t baud, std::uint8_t parity, std::uint8_t data_bits,
                  std::uint8_t stop_bits, std::uint16_t rx_size, std::uint16_t tx_size, std::uint16_t options) {
  OpenPort(p, com, rx_size, tx_size);
  if (CommError != 0) return;
  SetLine(p, baud, parity, data_bits, stop_bits);
  if (CommError != 0) {
    const std::uint16_t code = CommError;
    DeactivatePort(p, true);
    Release(p);
    CommError = code;
    return;
  }
  p->Options = static_cast<std::uint16_t>(options | (p->Options & kOptSecondPic));
  const bool up = (options & kOptRaiseDtrRts) != 0;
  SetModemControl(p, up, up);
}

void ClosePort(PortRecord*& p) {
  CommError = 0;
  if (p == nullptr) return;
  PortRecord* r = p;
  DeactivatePort(r, false);
  if (r->Options & kOptRestoreOnClose) {
    RestoreUartRegisters(r->Base, r->SavedState);
  } else {
    platform::io::SetVector(r->Vector, r->SavedState.Vector);
    r->ModemControl &= static_cast<std::uint8_t>(~kMcrOut2);
    outb(r->Base + kMcr, r->ModemControl);
  }
  if (r->Options & kOptDropMcrOnClose) outb(r->Base + kMcr, 0x00);
  (void)inb(r->Base + kLsr);
  (void)inb(r->Base + kMsr);
  (void)inb(r->Base + kRbr);
  (void)inb(r->Base + kIir);
  p = nullptr;  // p may be the table slot itself
  if (r->OwnerRef != nullptr && *r->OwnerRef == r) *r->OwnerRef = nullptr;
  Release(r);
}

void ActivatePort(PortRecord* p, bool install) {
  if (p == nullptr) return;
  IrqGuard off;
  outb(p->Base + kIer, 0x00);
  outb(p->Base + kIer, kIerRxData | kIerLineStatus | kIerModemStatus);
  p->LineStatus = inb(p->Base + kLsr);
  p->ModemStatus = inb(p->Base + kMsr);
  (void)inb(p->Base + kRbr);
  (void)inb(p->Base + kIir);
  p->Irq = ComTables[p->ComIndex].Irq;
  const std::uint16_t mask_port = MaskPort(p);
  const std::uint8_t bit = MaskBit(p);
  outb(mask_port, static_cast<std::uint8_t>(inb(mask_port) | bit));
  if (p->Irq < 8)
    p->Options &= static_cast<std::uint16_t>(~kOptSecondPic);
  else
    p->Options |= kOptSecondPic;
  if (install) platform::io::SetVector(p->Vector, kEntries[p->IsrEntry - 1]);
  outb(mask_port, static_cast<std::uint8_t>(inb(mask_port) & ~bit));
  if (p->Irq >= 8) outb(kPic1Mask, static_cast<std::uint8_t>(inb(kPic1Mask) & ~(1 << kCascadeLine)));
  p->ModemControl = static_cast<std::uint8_t>(inb(p->Base + kMcr) | kMcrOut2);
  outb(p->Base + kMcr, p->ModemControl);
  p->ThrEmpty = true;
  p->ThrIntEnabled = false;
}

void DeactivatePort(PortRecord* p, bool restore) {
  if (p == nullptr) return;
  IrqGuard off;
  p->ModemControl &= static_cast<std::uint8_t>(~kMcrOut2);
  outb(p->Base + kMcr, p->ModemControl);
  outb(p->Base + kIer, 0x00);
  (void)inb(p->Base + kLsr);
  (void)inb(p->Base + kMsr);
  (void)inb(p->Base + kRbr);
  (void)inb(p->Base + kIir);
  const std::uint16_t mask_port = MaskPort(p);
  outb(mask_port, static_cast<std::uint8_t>(inb(mask_port) | MaskBit(p)));
  if (restore) platform::io::SetVector(p->Vector, p->SavedState.Vector);
}

void ResumeReceiveFlow(PortRecord* p) {
  if (p->HwRxLines != 0 && p->HwRxHeld && p->RxCount < p->HwLowMark) {
    IrqGuard off;
    p->ModemControl ^= p->HwRxLines;
    outb(p->Base + kMcr, p->ModemControl);
    p->HwRxHeld = false;
  }
  if (p->SwFlowOptions != 0 && p->XoffSent && p->RxCount < p->SwLowMark) {
    p->XoffSent = false;
    IrqGuard off;
    SendDirect(p, p->XonChar);
  }
}

void GetChar(PortRecord* p, std::uint8_t& c) {
  CommError = 0;
  if (p == nullptr) {
    c = 0xFF;
    CommError = kErrBadArgument;
    return;
  }
  if (p->RxCount == 0) {
    c = 0xFF;
    ReportPortError(p, Warning(kErrNothingWaiting));
    CommError = kErrNothingWaiting;
    return;
  }
  std::uint16_t code = 0;
  {
    IrqGuard off;
    c = *p->RxTail;
    Advance(p->RxTail, p->RxBuffer, p->RxEnd);
    --p->RxCount;
    if (p->LineStatus & kLsrOverrun)
      code = kErrOverrun;
    else if (p->LineStatus & kLsrParity)
      code = kErrParity;
    else if (p->LineStatus & kLsrFraming)
      code = kErrFraming;
    if (code != 0) {
      p->LineStatus &= static_cast<std::uint8_t>(~(kLsrOverrun | kLsrParity | kLsrFraming));
    } else if (p->RxDropped > 0) {
      code = kErrBufferFull;
      p->RxDropped = 0;
    }
  }
  if (code != 0) ReportPortError(p, Warning(code));
  const std::uint16_t keep = CommError;
  ResumeReceiveFlow(p);
  CommError = keep;
}

void PeekChar(PortRecord* p, std::uint8_t& c, std::uint16_t position) {
  CommError = 0;
  if (p == nullptr || position == 0) {
    c = 0xFF;
    if (p != nullptr)
      ReportPortError(p, Warning(kErrBadArgument));
    else
      CommError = kErrBadArgument;
    return;
  }
  if (p->RxCount < position) {
    c = 0xFF;
    ReportPortError(p, Warning(kErrNothingWaiting));
    CommError = kErrNothingWaiting;
    return;
  }
  std::size_t at = static_cast<std::size_t>(p->RxTail - p->RxBuffer) + (position - 1);
  if (at >= p->RxSize) at -= p->RxSize;
  c = p->RxBuffer[at];
}

void PutChar(PortRecord* p, std::uint8_t c) {
  CommError = 0;
  if (p == nullptr) {
    CommError = kErrBadArgument;
    return;
  }
  if (p->TxCount >= p->TxSize) {
    ReportPortError(p, Warning(kErrBufferFull));
    return;
  }
  IrqGuard off;
  *p->TxHead = c;
  ++p->TxCount;
  Advance(p->TxHead, p->TxBuffer, p->TxEnd);
  StartTransmit(p);
}

void StartTransmit(PortRecord* p) {
  if (p == nullptr) return;
  IrqGuard off;
  if (p->ThrEmpty) TransmitNext(p);
}

bool CharReady(PortRecord* p) { return p != nullptr && p->RxCount > 0; }
bool TransmitReady(PortRecord* p) { return p != nullptr && p->TxCount < p->TxSize; }

void GetBufferStats(PortRecord* p, std::uint16_t& rx_free, std::uint16_t& tx_free, std::uint16_t& rx_used,
                    std::uint16_t& tx_used) {
  if (p == nullptr) {
    rx_free = tx_free = rx_used = tx_used = 0;
    return;
  }
  rx_free = static_cast<std::uint16_t>(p->RxSize - p->RxCount);
  tx_free = static_cast<std::uint16_t>(p->TxSize - p->TxCount);
  rx_used = p->RxCount;
  tx_used = p->TxCount;
}

void FlushPortBuffers(PortRecord* p, bool rx, bool tx) {
  if (p == nullptr) return;
  if (rx) {
    {
      IrqGuard off;
      p->RxTail = p->RxHead;
      p->RxCount = 0;
    }
    if (p->HwRxHeld) {
      p->HwRxHeld = false;
      if (p->HwRxLines & kMcrDtr) SetModemControl(p, (p->HwRxActive & kMcrDtr) != 0, (p->ModemControl & kMcrRts) != 0);
      if (p->HwRxLines & kMcrRts) SetModemControl(p, (p->ModemControl & kMcrDtr) != 0, (p->HwRxActive & kMcrRts) != 0);
    }
    if (p->SwFlowOptions != 0 && p->XoffSent) {
      // Straight to the chip, as after a read: queued, it would wait behind a held
      // transmitter, and a flush of both buffers would throw it away.
      p->XoffSent = false;
      IrqGuard off;
      SendDirect(p, p->XonChar);
    }
  }
  if (tx) {
    IrqGuard off;
    p->TxTail = p->TxHead;
    p->TxCount = 0;
  }
}

namespace {

bool MarksValid(const PortRecord* p, std::uint16_t high, std::uint16_t low) {
  return high >= 10 && high <= p->RxSize && low >= 10 && low <= high;
}

}  // namespace

void SetSoftwareFlow(PortRecord* p, bool enable, std::uint16_t high, std::uint16_t low, std::uint8_t options) {
  CommError = 0;
  if (p == nullptr) return;
  if (!enable) {
    p->SwFlowOptions = 0;
    return;
  }
  if ((options & kSwFlowSend) && !MarksValid(p, high, low)) {
    ReportPortError(p, Warning(kErrBadSize));
    return;
  }
  IrqGuard off;
  p->SwFlowOptions = options;
  p->SwHighMark = high;
  p->SwLowMark = low;
  p->TxHeldByXoff = false;
  p->XoffSent = false;
}

std::uint8_t SoftwareFlowState(PortRecord* p) {
  if (p == nullptr || p->SwFlowOptions == 0) return 0;
  if (p->XoffSent && p->TxHeldByXoff) return 4;
  if (p->XoffSent) return 3;
  if (p->TxHeldByXoff) return 2;
  return 1;
}

void SetHardwareFlow(PortRecord* p, bool enable, std::uint16_t high, std::uint16_t low, std::uint8_t options) {
  CommError = 0;
  if (p == nullptr) return;
  if (!enable) {
    p->HwRxLines = 0;
    p->HwTxMask = 0;
    return;
  }
  if (options == 0) {
    ReportPortError(p, Warning(kErrBadArgument));
    return;
  }
  if ((options & (kHwRxDtr | kHwRxRts)) && !MarksValid(p, high, low)) {
    ReportPortError(p, Warning(kErrBadSize));
    return;
  }
  IrqGuard off;
  p->HwTxExpected = p->HwTxMask = 0;
  if (options & kHwTxDsr) {
    p->HwTxMask |= kMsrDsr;
    if (!(options & kHwDsrLowSends)) p->HwTxExpected |= kMsrDsr;
  }
  if (options & kHwTxCts) {
    p->HwTxMask |= kMsrCts;
    if (!(options & kHwCtsLowSends)) p->HwTxExpected |= kMsrCts;
  }
  p->HwRxActive = p->HwRxLines = 0;
  if (options & kHwRxDtr) {
    p->HwRxLines |= kMcrDtr;
    if (!(options & kHwDtrNormallyOff)) p->HwRxActive |= kMcrDtr;
  }
  if (options & kHwRxRts) {
    p->HwRxLines |= kMcrRts;
    if (!(options & kHwRtsNormallyOff)) p->HwRxActive |= kMcrRts;
  }
  p->HwHighMark = high;
  p->HwLowMark = low;
}

std::uint8_t HardwareFlowState(PortRecord* p) {
  if (p == nullptr || (p->HwRxLines == 0 && p->HwTxMask == 0)) return 0;
  if (p->HwRxHeld && p->TxBlock == kTxHeldByHardware) return 4;
  if (p->TxBlock == kTxHeldByHardware) return 2;
  if (p->HwRxHeld) return 3;
  return 1;
}

void SetFlowChars(PortRecord* p, std::uint8_t xon, std::uint8_t xoff, bool resume) {
  if (p == nullptr) return;
  IrqGuard off;
  if (resume && p->TxHeldByXoff) {
    p->TxHeldByXoff = false;
    if (p->TxCount > 0) StartTransmit(p);
  }
  if (xon != xoff) {
    p->XonChar = xon;
    p->XoffChar = xoff;
  }
}

std::uint8_t GetModemStatus(PortRecord* p) { return p == nullptr ? 0 : p->ModemStatus; }

void ReportPortError(PortRecord* p, std::uint16_t code) {
  CommError = code;
  if (p != nullptr && p->StripErrorClass) CommError = static_cast<std::uint16_t>(CommError % kWarningClass);
}

void TakeFromRx(PortRecord* p, std::uint8_t* dst, std::uint16_t n) {
  IrqGuard off;
  n = std::min(n, p->RxCount);
  const std::size_t first = std::min<std::size_t>(n, static_cast<std::size_t>(p->RxEnd - p->RxTail));
  std::memcpy(dst, p->RxTail, first);
  std::memcpy(dst + first, p->RxBuffer, n - first);
  std::size_t at = static_cast<std::size_t>(p->RxTail - p->RxBuffer) + n;
  if (at >= p->RxSize) at -= p->RxSize;
  p->RxTail = p->RxBuffer + at;
  p->RxCount = static_cast<std::uint16_t>(p->RxCount - n);
}

void PutIntoTx(PortRecord* p, const std::uint8_t* src, std::uint16_t n) {
  IrqGuard off;
  n = std::min<std::uint16_t>(n, static_cast<std::uint16_t>(p->TxSize - p->TxCount));
  const std::size_t first = std::min<std::size_t>(n, static_cast<std::size_t>(p->TxEnd - p->TxHead));
  std::memcpy(p->TxHead, src, first);
  std::memcpy(p->TxBuffer, src + first, n - first);
  std::size_t at = static_cast<std::size_t>(p->TxHead - p->TxBuffer) + n;
  if (at >= p->TxSize) at -= p->TxSize;
  p->TxHead = p->TxBuffer + at;
  p->TxCount = static_cast<std::uint16_t>(p->TxCount + n);
  StartTransmit(p);
}

}  // namespace comm
