// What the host terminal can do and which strings its keys send, from its terminfo entry
// (and the TERM name where the entry is silent).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/console/key_decoder.h"

namespace platform::console {

struct TerminalCaps {
  bool Bright = false;    // 16 colours: SGR 90-97 work
  bool Mouse = false;     // xterm mouse reporting
  bool AltScreen = true;  // an alternate screen to draw on (not the Linux console)
  std::vector<std::pair<std::string, KeyEvent>> Keys;
};

TerminalCaps ReadTerminalCaps(int fd);

}  // namespace platform::console
