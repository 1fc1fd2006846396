// A LoopPort that also offers what it holds in place (Buffered), as the serial line does.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "comm/comm_error.h"
#include "support/loop_port.h"

namespace testsupport {

// A port that hands out what was delivered in blocks, as the serial line does: CharReady
// moves the next block into a buffer the reader may scan in place. A block ends where
// the delivered bytes end or at the next offset in `splits` (counted over everything
// delivered), or after `chunk` bytes.
class BlockPort : public LoopPort {
 public:
  std::vector<std::size_t> Splits;
  std::size_t Chunk = SIZE_MAX;

  bool CharReady() override { return pos_ < block_.size() || Refill(); }
  void GetChar(std::uint8_t& c) override {
    if (!CharReady()) return LoopPort::GetChar(c);
    CommError = 0;
    c = block_[pos_++];
  }
  std::span<const std::uint8_t> Buffered() override { return {block_.data() + pos_, block_.size() - pos_}; }
  void Consume(std::size_t n) override {
    pos_ += n;
    if (n > 0) CommError = 0;
  }
  void FlushInBuffer() override {
    LoopPort::FlushInBuffer();
    block_.clear();
    pos_ = 0;
  }
  std::uint16_t InBuffUsed() override { return static_cast<std::uint16_t>(std::min<std::size_t>(Waiting(), 65535)); }
  std::size_t Waiting() const { return Incoming.size() + block_.size() - pos_; }

 private:
  bool Refill() {
    std::size_t n = std::min(Incoming.size(), Chunk);
    for (std::size_t at : Splits)
      if (at > filled_) {
        n = std::min(n, at - filled_);
        break;
      }
    block_.assign(Incoming.begin(), Incoming.begin() + static_cast<std::ptrdiff_t>(n));
    Incoming.erase(Incoming.begin(), Incoming.begin() + static_cast<std::ptrdiff_t>(n));
    pos_ = 0;
    filled_ += n;
    return n > 0;
  }
  std::vector<std::uint8_t> block_;
  std::size_t pos_ = 0;
  std::size_t filled_ = 0;
};

}  // namespace testsupport
