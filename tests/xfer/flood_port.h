// A line on which the far side floods junk: whenever the engine has read what was waiting,
// more arrives, until `budget` bytes have come. `taken` counts what the engine read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string_view>

#include "support/loop_port.h"

namespace testsupport {

class FloodPort : public LoopPort {
 public:
  explicit FloodPort(std::size_t budget, unsigned seed = 7) : budget_(budget), rng_(seed) {}

  bool CharReady() override {
    Refill();
    return LoopPort::CharReady();
  }
  void GetChar(std::uint8_t& c) override {
    Refill();
    LoopPort::GetChar(c);
    ++Taken;
  }
  // Esc is pressed once the engine has read this many bytes.
  bool CheckAbort() override {
    if (!Abort && Taken < EscAfter) return false;
    if (SeenEscAt == SIZE_MAX) SeenEscAt = Taken;
    return true;
  }
  // The far side stops flooding once it is sent a cancel.
  void PutString(std::string_view text) override {
    if (text.find("\x18\x18\x18") != std::string_view::npos && CancelledAt == SIZE_MAX) {
      CancelledAt = Taken;
      Stop();
    }
    LoopPort::PutString(text);
  }
  // No more junk (the flood stops).
  void Stop() { budget_ = 0; }

  std::size_t Taken = 0;
  std::size_t EscAfter = SIZE_MAX;
  // What the engine had read when it first saw Esc.
  std::size_t SeenEscAt = SIZE_MAX;
  // What the engine had read when it sent its cancel sequence.
  std::size_t CancelledAt = SIZE_MAX;

 private:
  void Refill() {
    while (Incoming.size() < 64 && budget_ > 0) {
      auto b = static_cast<std::uint8_t>(rng_());
      // Noise, not protocol: no cancel characters (five in a row would end a transfer by
      // themselves) and none of the bytes that start an Xmodem block or end a file.
      if (b == 0x18 || b == 0x01 || b == 0x02 || b == 0x04) b = 'x';
      Incoming.push_back(b);
      --budget_;
    }
  }
  std::size_t budget_;
  std::mt19937 rng_;
};

}  // namespace testsupport
