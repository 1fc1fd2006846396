#pragma once

#include <cstdint>

#include "platform/pc/ioport.h"

namespace comm {

// A saved copy of one UART's registers and of the vector installed before the program.
struct UartState {
  std::uint8_t Ier = 0;
  std::uint8_t Mcr = 0;
  std::uint8_t Lcr = 0;
  std::uint8_t DivisorLow = 0;
  std::uint8_t DivisorHigh = 0;
  std::uint8_t FifoState = 0;  // IIR, saved only for a 16550A
  platform::io::InterruptHandler Vector = nullptr;
};

}  // namespace comm
