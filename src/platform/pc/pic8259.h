// An 8259 interrupt controller as the PC wires two of them: edge-triggered request lines,
// the mask register, fixed priorities with the in-service register, end of interrupt, and
// the command-port reads of IRR/ISR. The second controller's output is the first one's
// line 2; the machine (ioport.cpp) joins them.
#pragma once

#include <cstdint>

namespace platform::io {

// The two controllers' ports on a PC, and the non-specific end-of-interrupt command.
inline constexpr std::uint16_t kPic1Command = 0x20, kPic1Mask = 0x21;
inline constexpr std::uint16_t kPic2Command = 0xA0, kPic2Mask = 0xA1;
inline constexpr std::uint8_t kEndOfInterrupt = 0x20;
// The first controller's line that the second one drives.
inline constexpr int kCascadeLine = 2;

class Pic8259 {
 public:
  explicit Pic8259(std::uint8_t vector_base) : vector_base_(vector_base) {}

  std::uint8_t Read(int offset);               // 0: IRR or ISR (as OCW3 chose), 1: mask
  void Write(int offset, std::uint8_t value);  // 0: ICW1 / OCW2 / OCW3, 1: ICW2-4 / mask

  // A device's request line. A rising edge latches the request; a line that falls before
  // the request is taken withdraws it.
  void SetInput(int line, bool level) {
    const auto bit = static_cast<std::uint8_t>(1 << (line & 7));
    const bool was = (inputs_ & bit) != 0;
    if (level && !was) irr_ |= bit;
    if (!level) irr_ &= static_cast<std::uint8_t>(~bit);
    inputs_ = level ? (inputs_ | bit) : (inputs_ & static_cast<std::uint8_t>(~bit));
  }
  // An extra request that follows a level (the second controller on line 2).
  void SetCascadeRequest(int line, bool requesting) {
    const auto bit = static_cast<std::uint8_t>(1 << (line & 7));
    cascade_ = requesting ? (cascade_ | bit) : (cascade_ & static_cast<std::uint8_t>(~bit));
  }

  // The line that would interrupt now (unmasked, requested, above everything in
  // service), or -1.
  int Pending() const {
    const std::uint8_t requests = Requests() & static_cast<std::uint8_t>(~imr_);
    if (requests == 0) return -1;  // the common case: nothing asks
    for (int i = 0; i < 8; ++i) {
      const int bit = 1 << i;
      if (isr_ & bit) return -1;  // in service: blocks itself and everything below it
      if (requests & bit) return i;
    }
    return -1;
  }
  // The CPU takes the request: the line goes in service.
  void Acknowledge(int line);
  // What the BIOS does with an interrupt nobody handles: end it and mask the line.
  void EndAndMask(int line);

  std::uint8_t Mask() const { return imr_; }
  std::uint8_t InService() const { return isr_; }
  std::uint8_t Requests() const { return irr_ | cascade_; }
  std::uint8_t VectorBase() const { return vector_base_; }

 private:
  std::uint8_t vector_base_;
  std::uint8_t imr_ = 0;
  std::uint8_t irr_ = 0;
  std::uint8_t isr_ = 0;
  std::uint8_t inputs_ = 0;
  std::uint8_t cascade_ = 0;
  bool read_isr_ = false;
  int init_step_ = 0;  // ICW2.. still expected after ICW1
  bool expect_icw4_ = false;
  bool single_ = false;
};

}  // namespace platform::io
