// What the host terminal can do and which strings its keys send, from its terminfo entry
// (and the TERM name where the entry is silent).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/console/key_decoder.h"

namespace platform::console {

struct TerminalCaps {
  bool bright = false;     // 16 colours: SGR 90-97 work
  bool mouse = false;      // xterm mouse reporting
  bool alt_screen = true;  // an alternate screen to draw on (not the Linux console)
  std::vector<std::pair<std::string, KeyEvent>> keys;
};

TerminalCaps ReadTerminalCaps(int fd);

}  // namespace platform::console
