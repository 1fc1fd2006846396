/*
 * Keeps the line as two byte queues: writes append to Sent, reads pop Incoming, and PumpTo moves
 * one port's Sent into another's Incoming. Each read or write clears CommError first, so
 * afterwards it reports on that call alone.
 */
#include "support/loop_port.h"

#include "comm/comm_error.h"

namespace testsupport {

std::string LoopPort::TakeSent() {
  std::string out(Sent.begin(), Sent.end());
  Sent.clear();
  return out;
}

std::size_t LoopPort::PumpTo(LoopPort& other, std::size_t max) {
  std::size_t n = 0;
  while (!Sent.empty() && n < max) {
    other.Incoming.push_back(Sent.front());
    Sent.pop_front();
    ++n;
  }
  return n;
}

void LoopPort::GetChar(std::uint8_t& c) {
  CommError = 0;
  if (Incoming.empty()) {
    c = 0xFF;
    CommError = comm::kErrNothingWaiting;
    return;
  }
  c = Incoming.front();
  Incoming.pop_front();
}

void LoopPort::PutChar(std::uint8_t c) {
  CommError = 0;
  if (Sent.size() >= tx_size_) {
    GotError(comm::Warning(comm::kErrBufferFull));
    return;
  }
  Sent.push_back(c);
}

void LoopPort::PutString(std::string_view s) {
  CommError = 0;
  // All or nothing: with 4096 bytes of room and 4090 queued, a 7-byte string is refused and Sent
  // stays unchanged.
  if (OutBuffFree() < s.size()) {
    GotError(comm::Warning(comm::kErrBufferFull));
    return;
  }
  Sent.insert(Sent.end(), s.begin(), s.end());
}

void LoopPort::PutBlock(const std::uint8_t* data, std::size_t length, std::size_t& sent_count) {
  CommError = 0;
  sent_count = 0;
  if (length == 0) {
    GotError(comm::Warning(comm::kErrBadArgument));
    return;
  }
  if (OutBuffFree() < length) {
    GotError(comm::Warning(comm::kErrBufferFull));
    return;
  }
  Sent.insert(Sent.end(), data, data + length);
  sent_count = length;
}

// Strip decides whether the full code or only its base is stored; GetChar bypasses this and stores
// its code directly.
void LoopPort::GotError(std::uint16_t code) { CommError = Strip ? comm::BaseCode(code) : code; }

}  // namespace testsupport
