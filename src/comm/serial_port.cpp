/*
 * Gives a serial port timed, delimited and block transfers on top of single character operations.
 * Init opens the port through the driver and returns an object that closes it when destroyed. The
 * timed methods poll until data is there or TimedOutOrAborted ends the wait. Results travel
 * through the shared CommError, which the string and block transfers clear on entry, so a caller
 * must look at it before starting the next one. With a null Port, block transfers go byte by byte
 * through GetChar and PutChar, and the options come from the object itself.
 */
#include "comm/serial_port.h"

#include <algorithm>
#include <new>

#include "comm/comm_error.h"
#include "comm/irq_guard.h"
#include "comm/uart_chip.h"
#include "comm/uart_driver.h"
#include "comm/upper_case.h"
#include "platform/pc/uart_registers.h"

namespace comm {

std::unique_ptr<SerialPort> SerialPort::InitDefault(std::uint8_t com, std::int32_t baud) {
  return Init(com, baud, kParityNone, 8, 1, kDefaultRxSize, kDefaultTxSize, kDefaultOptions);
}

// Returns null on failure, with the reason in CommError. A nonzero code from the opening counts as
// failure, and the half-built object is then destroyed here.
std::unique_ptr<SerialPort> SerialPort::Init(std::uint8_t com, std::int32_t baud, std::uint8_t parity,
                                             std::uint8_t data_bits, std::uint8_t stop_bits, std::uint16_t rx_size,
                                             std::uint16_t tx_size, std::uint16_t options) {
  CommError = 0;
  std::unique_ptr<SerialPort> port(new (std::nothrow) SerialPort());
  if (!port) {
    CommError = kErrNoMemory;
    return nullptr;
  }
  OpenPortFull(port->Port, com, baud, parity, data_bits, stop_bits, rx_size, tx_size, options);
  if (CommError != 0) {
    // The cleanup can set CommError itself, so the code of the failed opening is held across it
    // for the caller.
    const std::uint16_t code = CommError;
    port->Done();
    port.reset();
    CommError = code;
    return nullptr;
  }
  port->ComIndex = com;
  // The record now points into this object, so the object must stay at its address while the port
  // is open. Moving the unique_ptr is fine, as that does not move the object.
  port->Port->OwnerRef = &port->Port;
  return port;
}

SerialPort::~SerialPort() {
  // Port is emptied on close, so a port already closed through Done or the exit handler is not
  // closed again here.
  if (Port != nullptr) ClosePort(Port);
}

// --- helpers ---

DelimiterSet SerialPort::Prepared(const DelimiterSet& d) const {
  // Widening once per read lets the loops test bytes with a plain Contains, whatever the case
  // option says.
  return (Options() & kOptEitherCase) ? d.Widened() : d;
}

// Looks at a waiting byte without taking it. Position 1 is the oldest byte; 0 or a position past
// the count gives false and leaves c alone.
bool SerialPort::PeekAt(std::uint16_t position, std::uint8_t& c) {
  if (Port != nullptr) {
    if (position == 0 || position > Port->RxCount) return false;
    std::size_t at = static_cast<std::size_t>(Port->RxTail - Port->RxBuffer) + (position - 1);
    // Wraps around the ring: with RxSize 100 and the tail at offset 98, position 5 is 98 + 4 =
    // 102, so offset 2.
    if (at >= Port->RxSize) at -= Port->RxSize;
    c = Port->RxBuffer[at];
    return true;
  }
  if (position == 0 || position > InBuffUsed()) return false;
  // PeekChar answers through CommError, so the earlier code is put back and a peek stays invisible
  // to the caller.
  const std::uint16_t keep = CommError;
  PeekChar(c, position);
  const bool ok = CommError == 0;
  CommError = keep;
  return ok;
}

// TimedOutOrAborted leaves a bare code in CommError. This sends it through GotError as a warning,
// so that the strip setting is applied to it.
void SerialPort::ReportWait(std::uint16_t code) { GotError(Warning(code)); }

// --- non-virtual operations ---

bool SerialPort::DelimiterWaiting(std::uint16_t limit, const DelimiterSet& d) {
  const std::uint16_t used = InBuffUsed();
  // A limit of 0 means no limit. Otherwise enough waiting bytes end the read even when no
  // delimiter is among them.
  if (limit != 0 && used >= limit) return true;
  if (d.Empty()) return false;
  std::uint8_t c;
  for (std::uint16_t i = 1; i <= used; ++i)
    if (PeekAt(i, c) && d.Contains(c)) return true;
  return false;
}

std::uint16_t SerialPort::DelimiterPosition(const DelimiterSet& d) {
  const std::uint16_t used = InBuffUsed();
  if (!d.Empty()) {
    std::uint8_t c;
    for (std::uint16_t i = 1; i <= used; ++i)
      if (PeekAt(i, c) && d.Contains(c)) return i;
  }
  // Without a match the result is the waiting count, not 0, so a caller has to check that the byte
  // at this position really is a delimiter, as GetBlock does.
  return used;
}

bool SerialPort::TimedOutOrAborted(const TickTimer& t) {
  // The clock is asked first, so a wait that has both run out and been aborted reports the
  // timeout. CommError is written only when the answer is true.
  if (TimerExpired(t)) {
    CommError = kErrTimeout;
    return true;
  }
  if (CheckAbort()) {
    CommError = kErrAborted;
    return true;
  }
  return false;
}

void SerialPort::GetCharTimed(std::uint8_t& c, std::uint16_t ticks) {
  CommError = 0;
  // This value stays in c when the wait fails, and FFh can also be a real byte, so success has to
  // be read from CommError.
  c = 0xFF;
  if (!CharReady()) {
    TickTimer t;
    StartTimer(t, ticks);
    while (!CharReady()) {
      if (TimedOutOrAborted(t)) {
        ReportWait(CommError);
        return;
      }
    }
  }
  GetChar(c);
}

void SerialPort::PeekCharTimed(std::uint8_t& c, std::uint16_t position, std::uint16_t ticks) {
  CommError = 0;
  c = 0xFF;
  // Positions 0 and 1 need just one waiting byte; a higher one needs that many in the buffer.
  auto enough = [&] { return position <= 1 ? CharReady() : InBuffUsed() >= position; };
  if (!enough()) {
    TickTimer t;
    StartTimer(t, ticks);
    while (!enough()) {
      if (TimedOutOrAborted(t)) {
        ReportWait(CommError);
        return;
      }
    }
  }
  PeekChar(c, position);
}

void SerialPort::GetStringTimed(std::string& s, std::uint8_t limit, const DelimiterSet& d, std::uint16_t ticks) {
  CommError = 0;
  s.clear();
  TickTimer t;
  StartTimer(t, ticks);
  const DelimiterSet w = Prepared(d);
  std::uint16_t wait_code = 0;
  while (!DelimiterWaiting(limit, w)) {
    if (TimedOutOrAborted(t)) {
      // The bare code is kept aside because the steps below clear CommError, and GetString does so
      // again.
      wait_code = BaseCode(CommError);
      break;
    }
  }
  CommError = 0;
  // Without partial reads a failed wait takes nothing from the buffer: s stays empty and the bytes
  // that did arrive wait for the next read.
  if (wait_code != 0 && !(Options() & kOptPartialReads)) {
    ReportWait(wait_code);
    return;
  }
  // Gets d and not w, since GetString widens the set itself.
  GetString(s, limit, d);
  // After a failed wait, running dry is expected, so the cause of the wait's end replaces it. With
  // limit 10 and ABC received, s is ABC and the timeout is reported. Other errors of GetString
  // stand.
  if (wait_code != 0 && (CommError == 0 || IsCode(CommError, kErrRanDry))) ReportWait(wait_code);
}

// The driver takes both lines at once, so the other line is passed as ModemControl last had it.
// Without a port that reads as off.
void SerialPort::SetDtr(bool on) { SetModemControl(on, (ModemControlBits() & platform::uart::kMcrRts) != 0); }
void SerialPort::SetRts(bool on) { SetModemControl((ModemControlBits() & platform::uart::kMcrDtr) != 0, on); }

std::uint16_t SerialPort::BaseAddress() const { return Port != nullptr ? Port->Base : 0; }

// Takes and drops bytes until one from the set arrives, which is returned in c. An empty set
// matches nothing, so the wait then ends by timeout or abort.
void SerialPort::WaitForCharIn(const DelimiterSet& d, std::uint8_t& c, std::uint16_t ticks) {
  CommError = 0;
  const DelimiterSet w = Prepared(d);
  TickTimer t;
  StartTimer(t, ticks);
  // The clock is asked on every pass: a line that never stops sending must still time out.
  for (;;) {
    if (CharReady()) {
      GetChar(c);
      if (w.Contains(c)) return;
    }
    if (TimedOutOrAborted(t)) {
      ReportWait(CommError);
      return;
    }
  }
}

void SerialPort::WaitForString(std::string_view s, std::uint16_t ticks) {
  CommError = 0;
  // An empty string could never complete: matched is at least 1 by the time it is compared with
  // the size.
  if (s.empty()) {
    GotError(Warning(kErrBadArgument));
    return;
  }
  const bool fold = (Options() & kOptEitherCase) != 0;
  const std::string want = fold ? UpperCase(s) : std::string(s);
  // Folds the same a..z range as UpperCase, so both sides of the comparison agree and accented
  // letters must match exactly.
  auto up = [fold](std::uint8_t b) { return (fold && b >= 'a' && b <= 'z') ? static_cast<std::uint8_t>(b - 32) : b; };
  TickTimer t;
  StartTimer(t, ticks);
  std::size_t matched = 0;
  while (CommError == 0) {
    if (CharReady()) {
      std::uint8_t b;
      GetChar(b);
      b = up(b);
      ++matched;
      // matched already counts the byte just read, so the byte it has to equal is at matched - 1.
      if (b != static_cast<std::uint8_t>(want[matched - 1])) {
        matched = (b == static_cast<std::uint8_t>(want[0])) ? 1 : 0;
      } else if (matched == want.size()) {
        // Returns at once, so bytes that follow the string are still in the buffer for the next
        // read.
        return;
      }
      if (CommError != 0) return;
    }
    if (TimedOutOrAborted(t)) {
      ReportWait(CommError);
      return;
    }
  }
}

void SerialPort::SetAbortCheck(std::function<bool()> check) {
  // A check set on an open port lives in its record, one set without a port in the object; neither
  // is copied to the other. SetStripErrorClass works the same way.
  if (Port != nullptr)
    Port->AbortCheck = std::move(check);
  else
    abort_without_port_ = std::move(check);
}

void SerialPort::SetStripErrorClass(bool on) {
  if (Port != nullptr)
    Port->StripErrorClass = on;
  else
    strip_without_port_ = on;
}

bool SerialPort::StripErrorClass() const { return Port != nullptr ? Port->StripErrorClass : strip_without_port_; }
std::int32_t SerialPort::CurrentBaud() const { return Port != nullptr ? Port->Baud : 0; }
std::uint16_t SerialPort::Options() const { return Port != nullptr ? Port->Options : options_without_port_; }
// On an open port kOptSecondPic cannot be changed here, because it tells which interrupt
// controller the port's IRQ is on. Passing 0003h to a port that has the bit stores 1003h.
void SerialPort::SetOptions(std::uint16_t options) {
  if (Port != nullptr)
    Port->Options = static_cast<std::uint16_t>((options & ~kOptSecondPic) | (Port->Options & kOptSecondPic));
  else
    options_without_port_ = options;
}
std::uint16_t SerialPort::InBuffSize() const { return Port != nullptr ? Port->RxSize : 0; }
std::uint16_t SerialPort::OutBuffSize() const { return Port != nullptr ? Port->TxSize : 0; }

// --- virtual operations ---

void SerialPort::Done() {
  if (Port != nullptr) ClosePort(Port);
}

void SerialPort::SetLine(std::int32_t baud, std::uint8_t parity, std::uint8_t data_bits, std::uint8_t stop_bits) {
  // The comm:: prefix is needed here and in the forwards below, because the member of the same
  // name hides the driver's function.
  comm::SetLine(Port, baud, parity, data_bits, stop_bits);
}
void SerialPort::GetLine(std::int32_t& baud, std::uint8_t& parity, std::uint8_t& data_bits, std::uint8_t& stop_bits,
                         bool from_chip) {
  comm::GetLine(Port, baud, parity, data_bits, stop_bits, from_chip);
}
void SerialPort::SetModemControl(bool dtr, bool rts) { comm::SetModemControl(Port, dtr, rts); }
void SerialPort::GetModemControl(bool& dtr, bool& rts) { comm::GetModemControl(Port, dtr, rts); }
void SerialPort::GetChar(std::uint8_t& c) { comm::GetChar(Port, c); }
void SerialPort::PeekChar(std::uint8_t& c, std::uint16_t position) { comm::PeekChar(Port, c, position); }
void SerialPort::PutChar(std::uint8_t c) { comm::PutChar(Port, c); }
void SerialPort::StartTransmit() { comm::StartTransmit(Port); }
bool SerialPort::CharReady() { return comm::CharReady(Port); }
bool SerialPort::TransmitReady() { return comm::TransmitReady(Port); }
void SerialPort::SendBreak() { comm::SendBreak(Port); }
void SerialPort::ActivatePort(bool install) { comm::ActivatePort(Port, install); }
void SerialPort::DeactivatePort(bool restore) { comm::DeactivatePort(Port, restore); }
void SerialPort::SavePortState(UartState& s) { comm::SavePortState(Port, s); }
void SerialPort::RestorePortState(const UartState& s) { comm::RestorePortState(Port, s); }
// Errors found in this class go through here, so that the strip setting of the record, or of the
// object when there is no port, shapes the code the caller sees.
void SerialPort::GotError(std::uint16_t code) {
  if (Port != nullptr)
    ReportPortError(Port, code);
  else
    CommError = strip_without_port_ ? BaseCode(code) : code;
}
std::uint8_t SerialPort::GetLineStatus() { return comm::GetLineStatus(Port); }
std::uint8_t SerialPort::GetModemStatus() { return comm::GetModemStatus(Port); }
void SerialPort::SetHardwareFlow(bool enable, std::uint16_t high, std::uint16_t low, std::uint8_t options) {
  comm::SetHardwareFlow(Port, enable, high, low, options);
}
std::uint8_t SerialPort::HardwareFlowState() { return comm::HardwareFlowState(Port); }
void SerialPort::SetSoftwareFlow(bool enable, std::uint16_t high, std::uint16_t low, std::uint8_t options) {
  comm::SetSoftwareFlow(Port, enable, high, low, options);
}
std::uint8_t SerialPort::SoftwareFlowState() { return comm::SoftwareFlowState(Port); }
void SerialPort::SetFlowChars(std::uint8_t xon, std::uint8_t xoff, bool resume) {
  comm::SetFlowChars(Port, xon, xoff, resume);
}
void SerialPort::GetBufferStats(std::uint16_t& rx_free, std::uint16_t& tx_free, std::uint16_t& rx_used,
                                std::uint16_t& tx_used) {
  comm::GetBufferStats(Port, rx_free, tx_free, rx_used, tx_used);
}
void SerialPort::FlushPortBuffers(bool rx, bool tx) { comm::FlushPortBuffers(Port, rx, tx); }

void SerialPort::GetString(std::string& s, std::uint8_t limit, const DelimiterSet& d) {
  CommError = 0;
  s.clear();
  // With neither a limit nor a delimiter nothing would define the end of the string.
  if (limit == 0 && d.Empty()) {
    GotError(Warning(kErrBadArgument));
    return;
  }
  const DelimiterSet w = Prepared(d);
  // Refuses before the first byte is taken, so a caller can simply try again once more data has
  // come.
  if (!(Options() & kOptPartialReads) && !DelimiterWaiting(limit, w)) {
    GotError(Warning(kErrNothingWaiting));
    return;
  }
  for (unsigned i = 1;; ++i) {
    // Reached with partial reads when the end has not arrived; the bytes taken so far stay in s.
    if (!CharReady()) {
      GotError(Warning(kErrRanDry));
      return;
    }
    std::uint8_t b;
    GetChar(b);
    if (CommError != 0) return;
    s.push_back(static_cast<char>(b));
    const bool on_delimiter = !w.Empty() && w.Contains(b);
    // The delimiter is tested together with the limit, so one that falls on the limit is dropped
    // too: limit 3 and the bytes A, B, CR with CR in the set give AB.
    if (on_delimiter || (limit != 0 && i >= limit)) {
      if (on_delimiter && !(Options() & kOptKeepDelimiter)) s.pop_back();
      return;
    }
    // Reached only with limit 0, since a limit of 255 has already returned above. s keeps its 255
    // characters, and the rest stays in the buffer.
    if (i == 255) {
      GotError(Warning(kErrStringTooLong));
      return;
    }
  }
}

// The checks both block reads start with: clears the result, refuses a read with neither
// a limit nor a delimiter, and (unless partial reads are allowed) one whose end has not
// arrived yet. Gives the widened delimiter set.
bool SerialPort::StartBlockRead(std::uint16_t limit, const DelimiterSet& d, std::uint16_t& count,
                                DelimiterSet& widened) {
  CommError = 0;
  count = 0;
  if (limit == 0 && d.Empty()) {
    GotError(Warning(kErrBadArgument));
    return false;
  }
  widened = Prepared(d);
  if (!(Options() & kOptPartialReads) && !DelimiterWaiting(limit, widened)) {
    GotError(Warning(kErrNothingWaiting));
    return false;
  }
  return true;
}

// The buffer must have room for limit bytes, or for up to 65535 when limit is 0, and for the
// delimiter even when it is not counted.
void SerialPort::GetBlockByChar(void* buffer, std::uint16_t limit, std::uint16_t& count, const DelimiterSet& d) {
  DelimiterSet w;
  if (!StartBlockRead(limit, d, count, w)) return;
  auto* out = static_cast<std::uint8_t*>(buffer);
  for (std::uint32_t i = 1;; ++i) {
    if (!CharReady()) {
      // count tells the two cases apart: some bytes followed by a gap make a short block, none at
      // all means nothing was waiting.
      GotError(Warning(count > 0 ? kErrBlockShort : kErrNothingWaiting));
      return;
    }
    std::uint8_t b;
    GetChar(b);
    if (CommError != 0) return;
    out[count++] = b;
    const bool on_delimiter = !w.Empty() && w.Contains(b);
    if (on_delimiter || (limit != 0 && i >= limit)) {
      if (on_delimiter && !(Options() & kOptKeepDelimiter)) --count;
      return;
    }
    // One more byte would wrap the 16-bit count to 0 and lose the length of the whole block.
    if (count == 0xFFFF) return;  // the count cannot grow further
  }
}

void SerialPort::GetBlock(void* buffer, std::uint16_t limit, std::uint16_t& count, const DelimiterSet& d) {
  DelimiterSet w;
  if (!StartBlockRead(limit, d, count, w)) return;
  // Works on the count at this moment; bytes that arrive during the copy are left for a later
  // read.
  std::uint16_t n = InBuffUsed();
  if (limit != 0) n = std::min(n, limit);
  if (n == 0) {
    GotError(Warning(kErrNothingWaiting));
    return;
  }
  if (n < limit) GotError(Warning(kErrBlockShort));
  bool on_delimiter = false;
  if (!w.Empty()) {
    const std::uint16_t pos = DelimiterPosition(w);
    std::uint8_t c;
    // The byte is checked again because DelimiterPosition also returns a position without a match.
    // A delimiter past n is ignored: with limit 4 and the delimiter at 6, four bytes are read.
    if (pos <= n && PeekAt(pos, c) && w.Contains(c)) {
      n = pos;
      on_delimiter = true;
    }
  }
  auto* out = static_cast<std::uint8_t*>(buffer);
  if (Port != nullptr) {
    TakeFromRx(Port, out, n);
    // Letting the sender resume must not cover a code already set, such as the short block
    // warning, so CommError is put back afterwards.
    const std::uint16_t keep = CommError;
    ResumeReceiveFlow(Port);
    CommError = keep;
  } else {
    const std::uint16_t keep = CommError;
    for (std::uint16_t i = 0; i < n; ++i) GetChar(out[i]);
    CommError = keep;
  }
  // The delimiter has left the receive buffer and lies in out either way; only the count leaves it
  // off. A delimiter at position 6 gives a count of 5.
  count = static_cast<std::uint16_t>(on_delimiter && !(Options() & kOptKeepDelimiter) ? n - 1 : n);
}

void SerialPort::PutString(std::string_view s) {
  CommError = 0;
  // Normally the string is queued whole or not at all. With kOptNoRoomCheck an error in PutChar
  // stops it midway, and the characters before it stay queued.
  if (!(Options() & kOptNoRoomCheck) && OutBuffFree() < s.size()) {
    GotError(Warning(kErrBufferFull));
    return;
  }
  for (char ch : s) {
    PutChar(static_cast<std::uint8_t>(ch));
    if (CommError != 0) return;
  }
}

void SerialPort::PutBlockByChar(const void* buffer, std::uint16_t length, std::uint16_t& sent) {
  CommError = 0;
  sent = 0;
  if (length == 0) {
    GotError(Warning(kErrBadArgument));
    return;
  }
  if (!(Options() & kOptNoRoomCheck) && OutBuffFree() < length) {
    GotError(Warning(kErrBufferFull));
    return;
  }
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  for (std::uint16_t i = 0; i < length; ++i) {
    PutChar(in[i]);
    if (CommError != 0) return;
    // Counts after the error check, so sent is the number of bytes accepted and a caller can go on
    // from in[sent].
    ++sent;
  }
}

void SerialPort::PutBlock(const void* buffer, std::uint16_t length, std::uint16_t& sent) {
  CommError = 0;
  sent = 0;
  if (length == 0) {
    GotError(Warning(kErrBadArgument));
    return;
  }
  const std::uint16_t room = OutBuffFree();
  if (!(Options() & kOptNoRoomCheck) && room < length) {
    GotError(Warning(kErrBufferFull));
    return;
  }
  // Cuts the block only with kOptNoRoomCheck, as otherwise length already fits. With 100 bytes and
  // room for 60, sent becomes 60, so the caller must compare it with length.
  const std::uint16_t n = std::min(length, room);
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  if (Port != nullptr) {
    PutIntoTx(Port, in, n);
  } else {
    for (std::uint16_t i = 0; i < n; ++i) PutChar(in[i]);
  }
  sent = n;
}

void SerialPort::FlushInBuffer() { FlushPortBuffers(true, false); }
void SerialPort::FlushOutBuffer() { FlushPortBuffers(false, true); }

// This and the next three counters take their number from GetBufferStats, so the room checks and
// DrainTx depend on what that operation reports.
std::uint16_t SerialPort::InBuffUsed() {
  std::uint16_t rf, tf, ru, tu;
  GetBufferStats(rf, tf, ru, tu);
  return ru;
}
std::uint16_t SerialPort::OutBuffUsed() {
  std::uint16_t rf, tf, ru, tu;
  GetBufferStats(rf, tf, ru, tu);
  return tu;
}
std::uint16_t SerialPort::InBuffFree() {
  std::uint16_t rf, tf, ru, tu;
  GetBufferStats(rf, tf, ru, tu);
  return rf;
}
std::uint16_t SerialPort::OutBuffFree() {
  std::uint16_t rf, tf, ru, tu;
  GetBufferStats(rf, tf, ru, tu);
  return tf;
}

void SerialPort::DrainTx(std::uint16_t ticks) {
  CommError = 0;
  TickTimer t;
  StartTimer(t, ticks);
  // Watches the buffer count alone; the UART can still be shifting out the last byte when this
  // returns. An error raised while asking for the count ends the loop as well.
  while (CommError == 0 && OutBuffUsed() != 0) {
    if (TimedOutOrAborted(t)) {
      ReportWait(CommError);
      return;
    }
  }
}

void SerialPort::EnableXonXoff(std::uint16_t high, std::uint16_t low) {
  // Turns on both directions: XOFF and XON are sent for the receive buffer, and those from the
  // line are obeyed.
  SetSoftwareFlow(true, high, low, kSwFlowSend | kSwFlowObey);
}
void SerialPort::EnableXonXoffEx(std::uint16_t high, std::uint16_t low, std::uint8_t options) {
  SetSoftwareFlow(true, high, low, options);
}
void SerialPort::DisableXonXoff() { SetSoftwareFlow(false, 0, 0, 0); }
std::uint8_t SerialPort::XonXoffState() { return SoftwareFlowState(); }
void SerialPort::ResumeAfterXoff() { SetFlowChars(0x20, 0x20, true); }
void SerialPort::SetXonXoffChars(std::uint8_t xon, std::uint8_t xoff) { SetFlowChars(xon, xoff, false); }
void SerialPort::EnableHardwareFlow(std::uint16_t high, std::uint16_t low, std::uint8_t options) {
  SetHardwareFlow(true, high, low, options);
}
void SerialPort::DisableHardwareFlow() { SetHardwareFlow(false, 0, 0, 0); }
std::uint8_t SerialPort::HardwareFlowStatus() { return HardwareFlowState(); }
std::uint8_t SerialPort::ModemControlBits() { return Port != nullptr ? Port->ModemControl : 0; }

// Returns the status as it was before clearing. The mask names the bits to keep: F0h clears the
// low four.
std::uint8_t SerialPort::ModemStatusClear(std::uint8_t mask) {
  if (Port == nullptr) return 0;
  // Reading and clearing must be one step, or a change the interrupt handler stores between them
  // would be wiped without being returned.
  IrqGuard off;
  const std::uint8_t status = Port->ModemStatus;
  Port->ModemStatus &= mask;
  return status;
}

std::uint8_t SerialPort::LineControlBits() { return Port != nullptr ? Port->LineControl : 0; }

std::uint8_t SerialPort::LineStatusClear() {
  const std::uint8_t status = GetLineStatus();
  if (Port != nullptr) {
    IrqGuard off;
    // Clears just the error bits and keeps the others. status was read before this, so the caller
    // still sees the errors.
    Port->LineStatus &= static_cast<std::uint8_t>(~platform::uart::kLsrLineErrors);
  }
  return status;
}

bool SerialPort::CheckAbort() {
  const std::function<bool()>& check = Port != nullptr ? Port->AbortCheck : abort_without_port_;
  // An empty std::function throws when called, so no check set means no abort. The waits call this
  // on each pass that has not timed out, so a slow check delays their polling.
  return check ? check() : false;
}

}  // namespace comm
