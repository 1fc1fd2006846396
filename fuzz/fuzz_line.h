// An in-memory line for the fuzz targets (no test framework in a fuzzer).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "comm/comm_error.h"
#include "xfer/transfer_port.h"

namespace fuzzsupport {

// With `block` set, what waits is also offered in place (Buffered), in blocks of that
// many bytes, as the serial line hands out its buffer.
class FuzzLine : public xfer::TransferPort {
 public:
  explicit FuzzLine(std::size_t block = 0) : block_(block) {}
  void Deliver(const std::uint8_t* d, std::size_t n) { in_.insert(in_.end(), d, d + n); }
  bool CharReady() override { return pos_ < in_.size(); }
  void GetChar(std::uint8_t& c) override {
    CommError = 0;
    if (pos_ >= in_.size()) {
      c = 0xFF;
      CommError = comm::kErrNothingWaiting;
      return;
    }
    c = in_[pos_++];
  }
  std::span<const std::uint8_t> Buffered() override {
    if (block_ == 0) return {};
    return {in_.data() + pos_, std::min(block_ - pos_ % block_, in_.size() - pos_)};
  }
  void Consume(std::size_t n) override {
    pos_ += n;
    if (n > 0) CommError = 0;
  }
  void PutChar(std::uint8_t) override { CommError = 0; }
  void PutString(std::string_view) override { CommError = 0; }
  void PutBlock(const std::uint8_t*, std::size_t n, std::size_t& sent) override {
    CommError = 0;
    sent = n;
  }
  void SendBreak() override {}
  void FlushInBuffer() override {
    in_.clear();
    pos_ = 0;
  }
  void FlushOutBuffer() override {}
  std::uint16_t InBuffUsed() override {
    return static_cast<std::uint16_t>(std::min<std::size_t>(in_.size() - pos_, 65535));
  }
  std::uint16_t OutBuffUsed() override { return 0; }
  std::uint16_t OutBuffFree() override { return 4096; }
  std::uint16_t OutBuffSize() override { return 4096; }
  void DrainTx(std::uint16_t) override {}
  void SetRts(bool) override {}
  bool RtsRaised() override { return true; }
  void GotError(std::uint16_t code) override { CommError = comm::BaseCode(code); }
  void SetStripErrorClass(bool) override {}
  bool CheckAbort() override { return false; }
  std::int32_t Baud() override { return 38400; }

 private:
  std::vector<std::uint8_t> in_;
  std::size_t pos_ = 0;
  std::size_t block_;
};

}  // namespace fuzzsupport
