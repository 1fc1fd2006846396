// Test helpers for screens: a fixture with a blank headless console on the virtual clock,
// and reading back rows of the cell array.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/console/console.h"
#include "platform/dos/host_clock.h"
#include "support/virtual_clock.h"

namespace support {

// The characters of screen row `row`, columns from..to (code page 860 bytes).
inline std::string ScreenRow(int row, int from = 1, int to = platform::console::kColumns) {
  std::string s;
  for (int x = from; x <= to; ++x) s.push_back(static_cast<char>(platform::console::CharAt(x, row)));
  return s;
}

// Foreground and background of a cell.
inline int Fg(int column, int row) { return platform::console::AttrAt(column, row) & 0x0F; }
inline int Bg(int column, int row) { return (platform::console::AttrAt(column, row) >> 4) & 0x07; }

class ConsoleScreen : public ::testing::Test {
 protected:
  void SetUp() override { platform::console::ResetHeadless(); }
  void TearDown() override { platform::console::ResetHeadless(); }
  static void Keys(std::initializer_list<int> codes) {
    // Codes above 255 are extended keys: 256 + scan code.
    for (int c : codes)
      if (c >= 256)
        platform::console::PushKey(0, static_cast<std::uint8_t>(c - 256));
      else
        platform::console::PushKey(static_cast<std::uint8_t>(c));
  }
  support::VirtualClock clock_;  // last: on once the other members are made, off before they go
};

}  // namespace support
