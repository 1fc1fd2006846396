// The console's shared state inside the platform layer: the screen, cursor, window and
// key queue that console.cpp keeps and the host side (renderer, input, terminal) reads.
#pragma once

#include <cstdint>
#include <deque>

#include "platform/console/console.h"

namespace platform::console::detail {

struct ConsoleState {
  std::uint8_t mem[kScreenBytes];
  // Output window and cursor, 1-based screen coordinates.
  int wx1 = 1, wy1 = 1, wx2 = kColumns, wy2 = kRows;
  int cx = 1, cy = 1;
  std::uint8_t attr = 0x07;
  std::uint8_t video_mode = 3;
  CursorShape shape{6, 7};
  std::deque<std::uint16_t> keys;  // low byte character, high byte scan code
  int pending_scan = -1;           // second half of an extended key already half read
  bool mouse_present = false;
  MouseState mouse{1, 1, false};
  std::uint8_t pressed_latch = 0;  // buttons pressed since the last MouseButtonsPressed
  int bells = 0;                   // BEL written and not yet sounded on the host

  ConsoleState() { Blank(); }
  void Blank() {
    for (int i = 0; i < kScreenBytes; i += 2) {
      mem[i] = ' ';
      mem[i + 1] = 0x07;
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
