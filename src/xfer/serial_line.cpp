/*
 * Keeps a read-ahead of received bytes between the engine and the port: buffer_ from pos_ up to
 * len_ is still unread. Reads are served from it, and Refill loads more when it runs out. Counting
 * and flushing input must cover both the buffer and the port, and what is left at the end is
 * handed over by TakeReadAhead.
 */
#include "xfer/serial_line.h"

#include <algorithm>

#include "comm/comm_error.h"

namespace xfer {

// Overwrites buffer_ from its start, so it may be called only when no unread byte is left there.
bool SerialLine::Refill() {
  pos_ = len_ = 0;
  const std::uint16_t waiting = port_.InBuffUsed();
  if (waiting == 0) return false;
  // A block read reports a short block as a warning; the engine never asked for one.
  const std::uint16_t keep = CommError;
  std::uint16_t count = 0;
  port_.GetBlock(buffer_, std::min<std::uint16_t>(waiting, sizeof buffer_), count, comm::DelimiterSet{});
  CommError = keep;
  len_ = count;
  return len_ > 0;
}

bool SerialLine::CharReady() { return pos_ < len_ || Refill(); }

void SerialLine::GetChar(std::uint8_t& c) {
  if (pos_ < len_ || Refill()) {
    CommError = 0;
    c = buffer_[pos_++];
    return;
  }
  port_.GetChar(c);
}

void SerialLine::Consume(std::size_t n) {
  if (n == 0) return;
  pos_ = static_cast<std::uint16_t>(pos_ + std::min<std::size_t>(n, len_ - pos_));
  CommError = 0;  // as the GetChar of the last of them
}

void SerialLine::PutBlock(const std::uint8_t* data, std::size_t length, std::size_t& sent) {
  std::uint16_t n = 0;
  port_.PutBlock(data, static_cast<std::uint16_t>(std::min<std::size_t>(length, 65535)), n);
  sent = n;
}

void SerialLine::FlushInBuffer() {
  pos_ = len_ = 0;
  port_.FlushInBuffer();
}

std::string SerialLine::TakeReadAhead() {
  std::string rest(reinterpret_cast<const char*>(buffer_ + pos_), len_ - pos_);
  pos_ = len_ = 0;
  return rest;
}

std::uint16_t SerialLine::InBuffUsed() {
  // Summed as int and capped, since the total of both places can exceed 16 bits.
  return static_cast<std::uint16_t>(std::min<int>(port_.InBuffUsed() + (len_ - pos_), 65535));
}

std::uint16_t SerialLine::OutBuffSize() {
  std::uint16_t rx_free, tx_free, rx_used, tx_used;
  port_.GetBufferStats(rx_free, tx_free, rx_used, tx_used);
  return static_cast<std::uint16_t>(tx_free + tx_used);
}

}  // namespace xfer
