// The common ground of the terminal, dialler and directory tests: a blank headless console
// on the virtual clock, the emulator at rest, no hot-key replacements, and a port double
// standing in for the open line.
#pragma once

#include <gtest/gtest.h>

#include "platform/console/console.h"
#include "platform/dos/host_clock.h"
#include "support/serial_port_double.h"
#include "support/virtual_clock.h"
#include "term/ansi_emulator.h"
#include "term/line.h"
#include "term/terminal_actions.h"
#include "ui/screen_utilities.h"

namespace support {

// A key as the tests write it: a character code, or 256 + the scan code of an extended key.
constexpr int Ext(int scan) { return 256 + scan; }
inline void TypeKey(int code) {
  if (code >= 256)
    platform::console::PushKey(0, static_cast<std::uint8_t>(code - 256));
  else
    platform::console::PushKey(static_cast<std::uint8_t>(code));
}

class TerminalLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::console::ResetHeadless();
    ui::AllocateScreenBuffer();
    term::ResetAnsiEmulator();
    term::Actions() = {};
    term::SetLinePort(&port_);
  }
  void TearDown() override {
    term::SetLinePort(nullptr);
    term::Actions() = {};
    platform::console::ResetHeadless();
  }
  SerialPortDouble port_;
  support::VirtualClock clock_;  // last: on once the other members are made, off before they go
};

}  // namespace support
