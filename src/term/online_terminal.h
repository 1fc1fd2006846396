// The on-line terminal: typed keys go to the line, received characters through the ANSI
// emulator to the screen, extended keys are the program's hot keys or go to the line as
// control codes. It watches the received text for a Zmodem sender's invitation (and
// downloads by itself) and, on the home BBS, for the login prompt.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/line/io_settings.h"

namespace term {

// ZDLE "B00": the start of the hexadecimal header with which a Zmodem sender invites the
// receiver.
inline constexpr std::string_view kZmodemTrigger =
    "\x18"
    "B00";
inline constexpr std::size_t kMatchWindowSize = 20;
// The fixed answer to a cursor-position request: always row 1, column 1.
inline constexpr std::string_view kCursorReport = "\x1b[01;01R";

// Runs until Alt-D, Alt-H or a confirmed Alt-X. `leave_program` is set when the user
// confirmed leaving. Uses the line of term/line.h.
void OnlineTerminal(std::string_view name, std::string_view password, bool& leave_program, bool automatic_login);

// The bytes sent for an extended key outside doorway mode that is not a hot key: the
// editing keys' codes (sequences under ansi-bbs), or the scan code itself.
std::string ExtendedKeyBytes(std::uint8_t scan, platform::io::Emulation profile = platform::io::Emulation::kVorlink);

// The profile of a terminal started now: the dialled number's own choice, else the
// settings file's `emulation`.
platform::io::Emulation EmulationInForce();

}  // namespace term
