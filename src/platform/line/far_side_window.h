// The window size a far side is told (telnet window size, the pty of a command): the
// terminal's output window, which leaves the bottom row of the screen to the hint line.
// A host that addressed a 25th row would scroll the program's screen.
#pragma once

namespace platform {

inline constexpr int kFarSideColumns = 80;
inline constexpr int kFarSideRows = 24;

}  // namespace platform
