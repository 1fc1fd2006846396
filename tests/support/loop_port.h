// An in-process line for the transfer engines: what the engine sends is queued in `sent`
// (bounded like a transmit ring, drained by the test or by a connected peer), and what the
// test or the peer delivers waits in `incoming`. Two ports can be joined back to back.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "xfer/transfer_port.h"

namespace testsupport {

class LoopPort : public xfer::TransferPort {
 public:
  explicit LoopPort(std::uint16_t tx_size = 4096, std::int32_t baud = 38400) : tx_size_(tx_size), baud_(baud) {}

  // --- the test's side ---
  void Deliver(std::string_view bytes) { Incoming.insert(Incoming.end(), bytes.begin(), bytes.end()); }
  void Deliver(const std::vector<std::uint8_t>& bytes) { Incoming.insert(Incoming.end(), bytes.begin(), bytes.end()); }
  // Takes everything queued for sending.
  std::string TakeSent();
  // Moves up to `max` queued bytes to the other port (as if the line carried them).
  std::size_t PumpTo(LoopPort& other, std::size_t max = SIZE_MAX);

  std::deque<std::uint8_t> Incoming;
  std::deque<std::uint8_t> Sent;
  bool Abort = false;
  bool HasCarrier = true;
  bool Strip = false;
  bool Rts = true;
  int Breaks = 0;
  int FlushesOut = 0;

  // --- the engine's side ---
  bool CharReady() override { return !Incoming.empty(); }
  void GetChar(std::uint8_t& c) override;
  void PutChar(std::uint8_t c) override;
  void PutString(std::string_view s) override;
  void PutBlock(const std::uint8_t* data, std::size_t length, std::size_t& sent_count) override;
  void SendBreak() override { ++Breaks; }
  void FlushInBuffer() override { Incoming.clear(); }
  void FlushOutBuffer() override {
    Sent.clear();
    ++FlushesOut;
  }
  std::uint16_t InBuffUsed() override {
    return static_cast<std::uint16_t>(std::min<std::size_t>(Incoming.size(), 65535));
  }
  std::uint16_t OutBuffUsed() override { return static_cast<std::uint16_t>(Sent.size()); }
  std::uint16_t OutBuffFree() override { return static_cast<std::uint16_t>(tx_size_ - Sent.size()); }
  std::uint16_t OutBuffSize() override { return tx_size_; }
  void DrainTx(std::uint16_t) override {}
  void SetRts(bool on) override { Rts = on; }
  bool RtsRaised() override { return Rts; }
  void GotError(std::uint16_t code) override;
  void SetStripErrorClass(bool on) override { Strip = on; }
  bool CheckAbort() override { return Abort; }
  std::int32_t Baud() override { return baud_; }
  bool Carrier() override { return HasCarrier; }

 private:
  std::uint16_t tx_size_;
  std::int32_t baud_;
};

}  // namespace testsupport
