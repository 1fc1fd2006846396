// A line on which the far side floods junk: whenever the engine has read what was waiting,
// more arrives, until `budget` bytes have come. `taken` counts what the engine read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>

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
    ++taken;
  }
  // Esc is pressed once the engine has read this many bytes.
  bool CheckAbort() override { return abort || taken >= esc_after; }
  // No more junk (the flood stops).
  void Stop() { budget_ = 0; }

  std::size_t taken = 0;
  std::size_t esc_after = SIZE_MAX;

 private:
  void Refill() {
    while (incoming.size() < 64 && budget_ > 0) {
      auto b = static_cast<std::uint8_t>(rng_());
      // No cancel characters: five of them in a row would end a transfer by themselves.
      if (b == 0x18) b = 'x';
      incoming.push_back(b);
      --budget_;
    }
  }
  std::size_t budget_;
  std::mt19937 rng_;
};

}  // namespace testsupport
