#pragma once

#include <cstdint>

#include "platform/pc/ioport.h"

namespace comm {

// Interrupts off for a scope; the previous state comes back at its end.
class IrqGuard {
 public:
  IrqGuard() : saved_(platform::io::SaveAndDisable()) {}
  ~IrqGuard() { platform::io::Restore(saved_); }
  IrqGuard(const IrqGuard&) = delete;
  IrqGuard& operator=(const IrqGuard&) = delete;

 private:
  std::uint32_t saved_;
};

}  // namespace comm
