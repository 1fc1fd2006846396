// An in-memory line for the fuzz targets (no test framework in a fuzzer).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>

#include "comm/comm_error.h"
#include "xfer/transfer_port.h"

namespace fuzzsupport {

class FuzzLine : public xfer::TransferPort {
 public:
  void Deliver(const std::uint8_t* d, std::size_t n) { in_.insert(in_.end(), d, d + n); }
  bool CharReady() override { return !in_.empty(); }
  void GetChar(std::uint8_t& c) override {
    CommError = 0;
    if (in_.empty()) {
      c = 0xFF;
      CommError = 2922;
      return;
    }
    c = in_.front();
    in_.pop_front();
  }
  void PutChar(std::uint8_t) override { CommError = 0; }
  void PutString(std::string_view) override { CommError = 0; }
  void PutBlock(const std::uint8_t*, std::size_t n, std::size_t& sent) override {
    CommError = 0;
    sent = n;
  }
  void SendBreak() override {}
  void FlushInBuffer() override { in_.clear(); }
  void FlushOutBuffer() override {}
  std::uint16_t InBuffUsed() override { return static_cast<std::uint16_t>(std::min<std::size_t>(in_.size(), 65535)); }
  std::uint16_t OutBuffUsed() override { return 0; }
  std::uint16_t OutBuffFree() override { return 4096; }
  std::uint16_t OutBuffSize() override { return 4096; }
  void DrainTx(std::uint16_t) override {}
  void SetRts(bool) override {}
  bool RtsRaised() override { return true; }
  void GotError(std::uint16_t code) override { CommError = static_cast<std::uint16_t>(code % 10000); }
  void SetStripErrorClass(bool) override {}
  bool CheckAbort() override { return false; }
  std::int32_t Baud() override { return 38400; }

 private:
  std::deque<std::uint8_t> in_;
};

}  // namespace fuzzsupport
