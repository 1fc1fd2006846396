// The dialler: sends the dial command for one directory entry, counts down, shows the
// modem's last answer, redials on a busy line, no dial tone, no answer, no carrier or the
// time running out, and opens the terminal on a connection. StartSession is the way into the terminal
// from a connection or from the directory's "Terminal" line.
#pragma once

#include <cstddef>
#include <string_view>

namespace dial {

// Characters kept from the modem since the last dial command; later ones are dropped.
inline constexpr std::size_t kModemLineMax = 255;

// Dials slot `entry` (1..EntryCount) until connected and back, or until a key stops it.
void DialEntry(int entry);
// Runs the terminal for slot `entry`; ends the program when the terminal asks to.
void StartSession(int entry);

}  // namespace dial
