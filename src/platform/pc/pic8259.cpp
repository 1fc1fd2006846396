#include "platform/pc/pic8259.h"

namespace platform::io {

std::uint8_t Pic8259::Read(int offset) {
  if (offset & 1) return imr_;
  return read_isr_ ? isr_ : Requests();
}

void Pic8259::Write(int offset, std::uint8_t value) {
  if (offset & 1) {
    if (init_step_ == 0) {
      imr_ = value;
      return;
    }
    // Initialisation words after ICW1: ICW2 (vector base), ICW3 (cascade), ICW4 (mode).
    if (init_step_ == 2) {
      vector_base_ = value & 0xF8;
      init_step_ = single_ ? (expect_icw4_ ? 4 : 0) : 3;
    } else if (init_step_ == 3) {
      init_step_ = expect_icw4_ ? 4 : 0;
    } else {
      init_step_ = 0;
    }
    return;
  }
  if (value & 0x10) {  // ICW1 starts initialisation
    expect_icw4_ = (value & 0x01) != 0;
    single_ = (value & 0x02) != 0;
    imr_ = 0;
    isr_ = 0;
    irr_ = 0;
    read_isr_ = false;
    init_step_ = 2;
    return;
  }
  if (value & 0x08) {  // OCW3
    if (value & 0x02) read_isr_ = (value & 0x01) != 0;
    return;
  }
  // OCW2: bits 7-5 name the end-of-interrupt command.
  const int command = value >> 5;
  if (command == 1 || command == 5) {  // ends the highest line in service (with or without rotation)
    for (int i = 0; i < 8; ++i) {
      if (isr_ & (1 << i)) {
        isr_ &= static_cast<std::uint8_t>(~(1 << i));
        break;
      }
    }
  } else if (command == 3 || command == 7) {  // ends the line named in bits 2-0
    isr_ &= static_cast<std::uint8_t>(~(1 << (value & 7)));
  }
}

void Pic8259::Acknowledge(int line) {
  const auto bit = static_cast<std::uint8_t>(1 << (line & 7));
  irr_ &= static_cast<std::uint8_t>(~bit);
  isr_ |= bit;
}

void Pic8259::EndAndMask(int line) {
  const auto bit = static_cast<std::uint8_t>(1 << (line & 7));
  isr_ &= static_cast<std::uint8_t>(~bit);
  imr_ |= bit;
}

}  // namespace platform::io
