#include "platform/pc/uart_model.h"

#include <algorithm>
#include <chrono>

#include "platform/dos/host_clock.h"
#include "platform/dos/service.h"

namespace platform::io {

using namespace platform::uart;

namespace {

// A transmitter that cannot finish (paced under a clock that does not move, or a host side
// that takes nothing) while the driver polls LSR this many times in a row sends anyway, so
// that a status loop inside the interrupt handler, where no service point runs, ends.
constexpr int kStuckStatusReads = 1000;
constexpr std::int64_t kActivityUnknown = -1;
constexpr std::int64_t kPacedCreditUs = 4000;
constexpr std::int64_t kClockTickUs = 1000;  // the paced clock is read in whole milliseconds

// MSR bits 4-7 for the lines a backend shows.
std::uint8_t MsrLines(const ModemLines& l) {
  return static_cast<std::uint8_t>((l.Cts ? kMsrCts : 0) | (l.Dsr ? kMsrDsr : 0) | (l.Ri ? kMsrRi : 0) |
                                   (l.Dcd ? kMsrDcd : 0));
}

}  // namespace

UartModel::UartModel(UartVariant variant, LineBackend* backend)
    : variant_(variant), backend_(backend), answers_(backend != nullptr && backend->AnswersWhileSent()) {
  TellBackendControl();
  TellBackendLine();
  FollowLines(InputLines());
  msr_delta_ = 0;
}

void UartModel::SetIrqOutput(IrqOutput output) {
  irq_output_ = std::move(output);
  if (irq_output_) irq_output_(irq_level_);
}

std::int64_t UartModel::NowUs() const { return HostClock::MonotonicMs() * 1000; }

std::int64_t UartModel::QuietNowUs() const {
  if (pacing_ || HostClock::IsVirtual()) return NowUs();
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

LineSettings UartModel::CurrentLine() const {
  LineSettings s;
  const unsigned divisor = static_cast<unsigned>(dlm_) << 8 | dll_;
  s.Baud = divisor == 0 ? kMaxBaud : kMaxBaud / static_cast<int>(divisor);
  s.DataBits = (lcr_ & kLcrWordLengthMask) + 5;
  s.StopBits = (lcr_ & kLcrTwoStopBits) ? 2 : 1;
  static constexpr char kParity[8] = {'N', 'O', 'N', 'E', 'N', 'M', 'N', 'S'};
  s.Parity = kParity[(lcr_ & kLcrParityMask) >> kLcrParityShift];
  return s;
}

std::int64_t UartModel::CharTimeUs() const {
  const LineSettings s = CurrentLine();
  const int bits = 1 + s.DataBits + (s.Parity == 'N' ? 0 : 1) + s.StopBits;
  return static_cast<std::int64_t>(bits) * 1000000 / static_cast<std::int64_t>(s.Baud);
}

// --- interrupts ---

void UartModel::UpdateInterrupts() {
  std::uint8_t id = kIirNoInterrupt;
  const bool rx_at_level = rx_count_ > 0 && (!FifoMode() || rx_count_ >= trigger_);
  if ((ier_ & kIerLineStatus) && (lsr_errors_ & kLsrLineErrors)) {
    id = kIirLineStatus;
  } else if ((ier_ & kIerRxData) && rx_at_level) {
    id = kIirRxData;
  } else if ((ier_ & kIerRxData) && FifoMode() && rx_count_ > 0 && timeout_pending_) {
    id = kIirRxTimeout;
  } else if ((ier_ & kIerModemStatus) && (msr_delta_ & kMsrDeltas) && msr_first_) {
    // The change came while the bytes before it were still going out, so on a line where
    // they take time it reaches the handler before the transmitter empties.
    id = kIirModemStatus;
  } else if ((ier_ & kIerThrEmpty) && thre_pending_) {
    id = kIirThrEmpty;
  } else if ((ier_ & kIerModemStatus) && (msr_delta_ & kMsrDeltas)) {
    id = kIirModemStatus;
  }
  iir_ = id;
  // On a PC the interrupt reaches the bus through a gate opened by OUT2; in loopback the
  // chip holds its OUT pins inactive, so the gate is closed.
  const bool level = !(id & kIirNoInterrupt) && (mcr_ & kMcrOut2) && !Loopback();
  if (level != irq_level_) {
    irq_level_ = level;
    if (irq_output_) irq_output_(level);
  }
}

// --- register access ---

std::uint8_t UartModel::Read(int offset) {
  const bool dlab = (lcr_ & kLcrDlab) != 0;
  switch (offset & 7) {
    case kRbr: return dlab ? dll_ : ReadRbr();
    case kIer: return dlab ? dlm_ : ier_;
    case kIir: {
      if (sent_since_look_ && !pacing_) LookAtLine();
      std::uint8_t value = iir_;
      if (FifoMode()) value |= variant_ == UartVariant::k16550A ? kIirFifoWorking : kIirFifoUnusable;
      if (iir_ == kIirThrEmpty) {  // reading IIR that names the transmitter clears that cause
        thre_pending_ = false;
        UpdateInterrupts();
      }
      return value;
    }
    case kLcr: return lcr_;
    case kMcr: return mcr_;
    case kLsr: return ReadLsr();
    case kMsr: return ReadMsr();
    default:
      // The 8250B has no scratch register: the floating bus reads back all ones.
      return variant_ == UartVariant::k8250B ? 0xFF : scr_;
  }
}

void UartModel::Write(int offset, std::uint8_t value) {
  const bool dlab = (lcr_ & kLcrDlab) != 0;
  switch (offset & 7) {
    case kThr:
      if (dlab) {
        dll_ = value;
      } else {
        WriteThr(value);
      }
      break;
    case kIer:
      if (dlab) {
        dlm_ = value;
      } else {
        WriteIer(value);
      }
      break;
    case kFcr: WriteFcr(value); break;
    case kLcr: WriteLcr(value); break;
    case kMcr: WriteMcr(value); break;
    case kScr:
      if (variant_ != UartVariant::k8250B) scr_ = value;
      break;
    default: break;  // LSR and MSR are read-only here
  }
}

std::uint8_t UartModel::ReadRbr() {
  if (rx_count_ == 0) return rx_[rx_head_].Byte;  // the holding register keeps its last byte
  const std::uint8_t byte = rx_[rx_head_].Byte;
  rx_head_ = (rx_head_ + 1) % 16;
  --rx_count_;
  rx_touched_ = true;
  timeout_pending_ = false;
  if (rx_count_ > 0) TopEntryReached();
  UpdateInterrupts();
  return byte;
}

void UartModel::TopEntryReached() {
  // In FIFO mode a byte's error bits show in LSR when it reaches the top of the FIFO.
  lsr_errors_ |= rx_[rx_head_].Errors;
}

std::uint8_t UartModel::ReadLsr() {
  if (shifter_busy_) {
    if (stuck_status_reads_++ == 0) stuck_since_ms_ = HostClock::MonotonicMs();
    if (stuck_status_reads_ >= kStuckStatusReads) {
      stuck_status_reads_ = 0;
      // A paced character under a clock that moves finishes by itself; force it only when
      // time stood still or the host side is what holds it.
      const bool time_stood = HostClock::MonotonicMs() == stuck_since_ms_;
      if (time_stood || (backend_ && !backend_->CanSend())) FinishTransmit(true);
    }
  } else {
    stuck_status_reads_ = 0;
  }
  std::uint8_t value = lsr_errors_;
  if (rx_count_ > 0) value |= kLsrDataReady;
  if (tx_count_ == 0) value |= kLsrThrEmpty;
  if (tx_count_ == 0 && !shifter_busy_) value |= kLsrTxEmpty;
  if (FifoMode() && rx_errors_held_) {
    bool any = false;
    for (int i = 0; i < rx_count_; ++i) {
      if (rx_[(rx_head_ + i) % 16].Errors) any = true;
    }
    if (any) value |= kLsrFifoError;
    rx_errors_held_ = any;
  }
  if (lsr_errors_) {
    lsr_errors_ = 0;
    // The byte at the top has shown its errors; they do not show a second time.
    if (rx_count_ > 0) rx_[rx_head_].Errors = 0;
    UpdateInterrupts();
  }
  return value;
}

std::uint8_t UartModel::ReadMsr() {
  FollowLines(InputLines());
  const std::uint8_t value = msr_lines_ | msr_delta_;
  if (msr_delta_) {
    msr_delta_ = 0;
    msr_first_ = false;
    UpdateInterrupts();
  }
  return value;
}

void UartModel::WriteIer(std::uint8_t value) {
  const std::uint8_t old = ier_;
  ier_ = value & kIerAll;
  // Enabling the transmitter interrupt with the holding register empty raises it at once.
  if (!(old & kIerThrEmpty) && (ier_ & kIerThrEmpty) && tx_count_ == 0) thre_pending_ = true;
  UpdateInterrupts();
}

void UartModel::WriteFcr(std::uint8_t value) {
  if (variant_ == UartVariant::k8250B || variant_ == UartVariant::k16450) return;  // no FIFO
  const bool enable = (value & kFcrEnable) != 0;
  const bool had_tx = tx_count_ > 0;
  if (enable != fifo_enabled_) {
    // Switching the FIFOs on or off empties them.
    rx_count_ = 0;
    tx_count_ = 0;
    timeout_pending_ = false;
    fifo_enabled_ = enable;
  }
  if (enable) {
    if (value & kFcrClearRx) {
      rx_count_ = 0;
      timeout_pending_ = false;
    }
    if (value & kFcrClearTx) tx_count_ = 0;
    static constexpr int kTrigger[4] = {1, 4, 8, 14};
    trigger_ = kTrigger[(value & kFcrTriggerMask) >> 6];
  }
  if (had_tx && tx_count_ == 0) thre_pending_ = true;
  UpdateInterrupts();
}

void UartModel::WriteLcr(std::uint8_t value) {
  const std::uint8_t old = lcr_;
  lcr_ = value;
  if ((old ^ value) & kLcrBreak) {
    told_break_ = (value & kLcrBreak) != 0;
    if (backend_ && !Loopback()) backend_->SetBreak(told_break_);
  }
  if (!(value & kLcrDlab)) TellBackendLine();
}

void UartModel::WriteMcr(std::uint8_t value) {
  mcr_ = value & kMcrUsed;
  TellBackendControl();
  FollowLines(InputLines());
  UpdateInterrupts();
}

void UartModel::TellBackendControl() {
  if (!backend_) return;
  // In loopback the outputs are held inactive towards the line.
  const bool dtr = !Loopback() && (mcr_ & kMcrDtr);
  const bool rts = !Loopback() && (mcr_ & kMcrRts);
  if (told_once_ && dtr == told_dtr_ && rts == told_rts_) return;
  told_once_ = true;
  told_dtr_ = dtr;
  told_rts_ = rts;
  backend_->SetControl(dtr, rts);
}

void UartModel::TellBackendLine() {
  if (backend_) backend_->SetLine(CurrentLine());
}

// --- transmit path ---

void UartModel::WriteThr(std::uint8_t value) {
  thre_pending_ = false;
  if (tx_count_ < TxCapacity()) {
    tx_[(tx_head_ + tx_count_) % 16] = value;
    ++tx_count_;
  } else {
    tx_[(tx_head_ + tx_count_ - 1) % 16] = value;  // a write to a full holding register replaces it
  }
  LoadShifter(false);
  if (!FinishTransmit()) UpdateInterrupts();  // a byte that left has updated them already
}

void UartModel::WriteThrRun(const std::uint8_t* data, std::size_t n) {
  std::size_t done = 0;
  if (!(lcr_ & (kLcrDlab | kLcrBreak)) && !pacing_ && !Loopback() && backend_ && tx_count_ == 0 && !shifter_busy_) {
    // Byte by byte each would pass through the holding register and the shifter to the
    // line, leaving the transmitter empty with its interrupt cause set, until the line
    // stopped taking them.
    done = backend_->SendRun(data, n);
    if (done > 0) {
      sent_since_look_ = answers_;
      thre_pending_ = true;
      UpdateInterrupts();
    }
  }
  for (; done < n; ++done) Write(kThr, data[done]);
}

std::size_t UartModel::WriteThrPassing(const std::uint8_t* data, std::size_t n) {
  if ((lcr_ & (kLcrDlab | kLcrBreak)) || pacing_ || Loopback() || !backend_ || !FifoMode() || tx_count_ != 0 ||
      shifter_busy_)
    return 0;
  // Each pass begins with the IIR read that looks at the line after the FIFO before it,
  // and goes on only while the transmitter is the cause it finds; reading IIR would clear
  // that cause and the pass's first byte set it again.
  if (sent_since_look_) LookAtLine();
  std::size_t done = 0;
  while (done < n && iir_ == kIirThrEmpty) {
    // A line that cannot answer before its next Poll takes the whole run at once.
    const std::size_t want = answers_ ? std::min<std::size_t>(n - done, static_cast<std::size_t>(TxCapacity())) : n;
    const std::size_t k = backend_->SendRun(data + done, want);
    done += k;
    if (k > 0) sent_since_look_ = answers_;
    if (k < want) break;  // the line stopped taking bytes: the driver completes this pass
    if (sent_since_look_) LookAtLine();
  }
  return done;
}

void UartModel::LoadShifter(bool follows) {
  if (shifter_busy_ || tx_count_ == 0) return;
  shifter_ = tx_[tx_head_];
  tx_head_ = (tx_head_ + 1) % 16;
  --tx_count_;
  shifter_busy_ = true;
  if (pacing_) {
    // A character that waited in the FIFO follows the last one back to back, however late
    // the clock was read. One written to an idle transmitter starts now, but the program
    // sees the empty FIFO only at its next look, which on a millisecond clock may come up
    // to a tick after the chip would have interrupted: that tick is credited, so that a
    // program that refills at once keeps the line busy.
    const std::int64_t start = follows ? shifter_done_us_ : std::max(shifter_done_us_, NowUs() - kClockTickUs);
    shifter_done_us_ = start + CharTimeUs();
  }
  if (tx_count_ == 0) thre_pending_ = true;
}

bool UartModel::FinishTransmit(bool force_one) {
  bool moved = false;
  while (shifter_busy_) {
    if (!force_one && pacing_ && NowUs() < shifter_done_us_) break;
    if (Loopback()) {
      shifter_busy_ = false;
      StoreReceived(shifter_, 0);
    } else {
      if (!force_one && backend_ && !backend_->CanSend()) break;
      shifter_busy_ = false;
      sent_since_look_ = answers_;
      // While break is on the line is held spacing: the character does not get through.
      if (backend_ && !(lcr_ & kLcrBreak)) backend_->Send(shifter_);
    }
    moved = true;
    force_one = false;
    LoadShifter(true);
  }
  if (moved) UpdateInterrupts();
  return moved;
}

// --- receive path ---

void UartModel::Receive(std::uint8_t byte, std::uint8_t errors) { StoreReceived(byte, errors & kLsrCharErrors); }

void UartModel::StoreReceived(std::uint8_t byte, std::uint8_t errors) {
  StoreOne(byte, errors);
  UpdateInterrupts();
}

void UartModel::StoreOne(std::uint8_t byte, std::uint8_t errors) {
  rx_touched_ = true;
  if (errors) rx_errors_held_ = true;
  timeout_pending_ = false;
  if (rx_count_ == RxCapacity()) {
    lsr_errors_ |= kLsrOverrun;
    if (!FifoMode()) {
      // Without a FIFO the new character overwrites the holding register.
      rx_[rx_head_] = {byte, errors};
      lsr_errors_ |= errors;
    }
    // With the FIFO full the character in the shift register is lost.
  } else {
    rx_[(rx_head_ + rx_count_) % 16] = {byte, errors};
    ++rx_count_;
    if (rx_count_ == 1) TopEntryReached();
  }
}

bool UartModel::LineOpen() const {
  return !Loopback() && backend_ && !(backend_->FarSideObeysRts() && !(mcr_ & kMcrRts));
}

std::size_t UartModel::PullFromLine(int room) {
  std::uint8_t buffer[16];
  std::uint8_t errors[16];
  const std::size_t got = backend_->ReadWithErrors(buffer, errors, static_cast<std::size_t>(room));
  for (std::size_t i = 0; i < got; ++i) StoreOne(buffer[i], errors[i] & kLsrCharErrors);
  return got;
}

// Bytes reached the line since the lines were last followed. Without pacing they took no
// time, yet the far side may have answered them (an XOFF, CTS dropped): the handler must
// find that before it gives the transmitter more, as it would between characters on a
// real line. So the lines are followed again and what has arrived comes into the receive
// FIFO.
void UartModel::LookAtLine() {
  FollowLines(InputLines());
  sent_since_look_ = false;
  const int room = LineOpen() ? RxCapacity() - rx_count_ : 0;
  if (room <= 0 || (rounds_ && *rounds_ <= 0) || PullFromLine(room) == 0) return;
  if (rounds_) --*rounds_;
  UpdateInterrupts();
  QuietAfterSending();
}

// Characters that came in while the transmitter sent and stay below the trigger level have
// seen the line fall quiet for longer than the time-out's four character times.
void UartModel::QuietAfterSending() {
  if (!FifoMode() || rx_count_ == 0 || rx_count_ >= trigger_ || timeout_pending_) return;
  timeout_pending_ = true;
  UpdateInterrupts();
}

bool UartModel::PullReceived() {
  // Nothing comes from the line in loopback, without a backend, or while RTS holds a peer
  // that obeys it; the time-out still runs for what the FIFO holds.
  int room = LineOpen() ? RxCapacity() - rx_count_ : 0;
  // The clock is read only when something depends on it.
  std::int64_t now = pacing_ ? NowUs() : 0;
  const std::int64_t char_us = pacing_ ? CharTimeUs() : 0;
  if (pacing_ && room > 0) {
    // Characters arrive one per character time. Time the chip could not use (its FIFO
    // full, or the program asleep in an idle wait, which may end a little late) is
    // credited up to a FIFO's worth or a few milliseconds, whichever is more, so that a
    // late wake-up does not slow the line.
    next_rx_us_ = std::max(next_rx_us_, now - std::max<std::int64_t>(16 * char_us, kPacedCreditUs));
    const std::int64_t due = (now - next_rx_us_) / char_us;
    room = static_cast<int>(std::min<std::int64_t>(room, due));
  }
  std::size_t got = 0;
  if (room > 0) {
    got = PullFromLine(room);
    if (got) UpdateInterrupts();
    // A quiet line: the next character starts no earlier than now.
    if (pacing_) next_rx_us_ = got ? next_rx_us_ + static_cast<std::int64_t>(got) * char_us : now;
    rx_streaming_ = got > 0;
  }
  const bool below_trigger = FifoMode() && rx_count_ > 0 && rx_count_ < trigger_;
  if (rx_touched_) {
    // Bytes came in or were read since the last look: the quiet time starts again. Its
    // start matters only while the FIFO holds bytes below the trigger level (at or above
    // it the data interrupt stands, and any change to the count is a new touch), so a
    // streaming line does not read the clock here.
    rx_touched_ = false;
    rx_activity_us_ = below_trigger || pacing_ ? (now ? now : QuietNowUs()) : kActivityUnknown;
  } else if (got == 0 && FifoMode() && rx_count_ > 0 && !timeout_pending_) {
    // The time-out is four character times of a quiet line. Without pacing characters take
    // no time: any time that passes with nothing more from the line is quiet (a reply byte
    // below the trigger level then costs a look, not a millisecond of every round trip).
    if (!now) now = QuietNowUs();
    if (rx_activity_us_ == kActivityUnknown) rx_activity_us_ = now;  // the trigger level moved
    const std::int64_t wait = pacing_ ? 4 * CharTimeUs() : 1;
    if (now - rx_activity_us_ >= wait) {
      timeout_pending_ = true;
      UpdateInterrupts();
    }
  }
  pulled_ = got > 0;
  return got > 0;
}

DrainResult UartModel::Drain(std::uint8_t* dst, std::size_t max, const std::uint8_t* stops, int stop_count,
                             int refills) {
  DrainResult r;
  // Offset 0 is the divisor latch; a paced line keeps the per-byte path and its timing.
  if ((lcr_ & kLcrDlab) || pacing_) return r;
  while (r.Taken < max) {
    if (rx_count_ == 0) {
      if (r.Refills == refills) break;
      const bool go_on = RefillForDrain();
      if (rx_count_ > 0) ++r.Refills;
      if (!go_on) break;
    }
    if (!rx_errors_held_ && lsr_errors_ == 0 && !shifter_busy_) {
      // No entry carries errors and the transmitter stands still: each LSR read would show
      // data ready while more follow and the transmitter's state, with no side effects, so
      // the run is taken at once.
      const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(rx_count_), max - r.Taken));
      int k = 0;
      while (k < n && !r.Stopped) {
        const std::uint8_t b = rx_[(rx_head_ + k) % 16].Byte;
        dst[r.Taken++] = b;
        ++k;
        for (int i = 0; i < stop_count; ++i) r.Stopped |= b == stops[i];
      }
      rx_head_ = (rx_head_ + k) % 16;
      rx_count_ -= k;
      rx_touched_ = true;
      timeout_pending_ = false;
      stuck_status_reads_ = 0;
      UpdateInterrupts();
      const int reads = r.Stopped ? k - 1 : k;  // a stop byte's LSR read is the driver's
      const bool ready_seen = reads > 1 || (reads == 1 && (r.Stopped || rx_count_ > 0));
      if (reads > 0)
        r.Lsr |= static_cast<std::uint8_t>((tx_count_ == 0 ? kLsrThrEmpty | kLsrTxEmpty : 0) |
                                           (ready_seen ? kLsrDataReady : 0));
      if (r.Stopped) return r;
      continue;
    }
    const std::uint8_t b = ReadRbr();
    dst[r.Taken++] = b;
    for (int i = 0; i < stop_count; ++i) {
      if (b == stops[i]) {
        r.Stopped = true;
        return r;
      }
    }
    r.Lsr |= ReadLsr();
  }
  r.More = rx_count_ > 0;
  return r;
}

bool UartModel::RefillForDrain() {
  // What the next service point would do with the FIFO empty: finish what the transmitter
  // holds, then pull up to a FIFO's worth. Anything it would hand to the handler before
  // those bytes (another cause, a changed line, the re-armed transmitter interrupt) ends
  // the drain, and so do bytes below the trigger level, which wait for the time-out.
  if (rx_count_ > 0 || !FifoMode() || !LineOpen()) return false;
  if (ier_ & kIerThrEmpty) return false;
  FinishTransmit();
  if (iir_ != kIirNoInterrupt) return false;
  if (MsrLines(backend_->Lines()) != msr_lines_) return false;
  std::uint8_t buffer[16];
  std::uint8_t errors[16];
  const std::size_t got = backend_->ReadWithErrors(buffer, errors, static_cast<std::size_t>(RxCapacity()));
  if (got == 0) return false;
  // Into the empty FIFO as StoreOne would put them, without its per-byte checks.
  rx_head_ = 0;
  for (std::size_t i = 0; i < got; ++i) {
    const std::uint8_t e = errors[i] & kLsrCharErrors;
    rx_[i] = {buffer[i], e};
    if (e) rx_errors_held_ = true;
  }
  rx_count_ = static_cast<int>(got);
  rx_touched_ = true;
  timeout_pending_ = false;
  TopEntryReached();
  UpdateInterrupts();
  return iir_ == kIirRxData;
}

// --- modem lines ---

ModemLines UartModel::InputLines() const {
  if (Loopback()) {
    ModemLines l;
    l.Cts = (mcr_ & kMcrRts) != 0;
    l.Dsr = (mcr_ & kMcrDtr) != 0;
    l.Ri = (mcr_ & kMcrOut1) != 0;
    l.Dcd = (mcr_ & kMcrOut2) != 0;
    return l;
  }
  return backend_ ? backend_->Lines() : ModemLines{};
}

void UartModel::FollowLines(const ModemLines& lines) {
  const std::uint8_t now = MsrLines(lines);
  const std::uint8_t changed = now ^ msr_lines_;
  if (!changed) return;
  if (changed & kMsrCts) msr_delta_ |= kMsrDeltaCts;
  if (changed & kMsrDsr) msr_delta_ |= kMsrDeltaDsr;
  if ((changed & kMsrRi) && !(now & kMsrRi)) msr_delta_ |= kMsrRingEnded;
  if (changed & kMsrDcd) msr_delta_ |= kMsrDeltaDcd;
  if (sent_since_look_) msr_first_ = true;
  msr_lines_ = now;
  UpdateInterrupts();
}

bool UartModel::Poll() {
  bool did = false;
  if (backend_ && backend_->Poll()) did = true;
  if (FinishTransmit()) did = true;
  const bool answering = sent_since_look_ && !pacing_;
  if (PullReceived()) {
    did = true;
    if (answering) QuietAfterSending();
  }
  const std::uint8_t before = msr_lines_;
  FollowLines(InputLines());
  sent_since_look_ = false;
  if (msr_lines_ != before) did = true;
  // Something falls due within a millisecond: the FIFO time-out, or a paced character.
  if ((FifoMode() && rx_count_ > 0 && !timeout_pending_) || (pacing_ && (shifter_busy_ || rx_streaming_))) {
    WakeWithinMs(1);
  }
  return did;
}

}  // namespace platform::io
