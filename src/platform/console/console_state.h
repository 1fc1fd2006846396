// The console's shared state inside the platform layer: the screen, cursor, window and
// key queue that console.cpp keeps and the host side (renderer, input, terminal) reads.
#pragma once

#include <cstdint>
#include <deque>

#include "platform/console/console.h"

namespace platform::console::detail {

struct ConsoleState {
  std::uint8_t Mem[kScreenBytes];
  // Output window and cursor, 1-based screen coordinates.
  int Wx1 = 1, Wy1 = 1, Wx2 = kColumns, Wy2 = kRows;
  int Cx = 1, Cy = 1;
  std::uint8_t Attr = 0x07;
  std::uint8_t VideoMode = 3;
  CursorShape Shape{6, 7};
  std::deque<std::uint16_t> Keys;  // low byte character, high byte scan code
  int PendingScan = -1;            // second half of an extended key already half read
  bool MousePresent = false;
  MouseState Mouse{1, 1, false};
  std::uint8_t PressedLatch = 0;  // buttons pressed since the last MouseButtonsPressed
  int Bells = 0;                  // BEL written and not yet sounded on the host

  ConsoleState() { Blank(); }
  void Blank() {
    for (int i = 0; i < kScreenBytes; i += 2) {
      Mem[i] = ' ';
      Mem[i + 1] = 0x07;
    }
  }
};

ConsoleState& State();

// A keystroke decoded from the host terminal or pushed by the program.
void QueueKey(std::uint8_t ch, std::uint8_t scan);
// A mouse report from the host terminal: button 0 left, 1 middle, 2 right, 3 none (motion).
void MouseReport(int column, int row, int button, bool press, bool motion);

// Host side (console_host.cpp): reads pending host input and hands it to the decoder,
// delivering a lone Esc once its time is up. Safe to call headless.
void PumpInput();
// Forgets half-decoded input (tests).
void ResetInput();

}  // namespace platform::console::detail
