// The ansi-bbs emulator: the screen conventions today's BBS software draws for (ECMA-48 as
// BBSs use it). Cursor movement clamped to the window, full erase, insert and delete,
// scroll region, extended colours mapped to the 16 of the console, private modes, and real
// answers to the position and status requests. Sequences it does not know are consumed
// whole and show nothing.
#pragma once

#include <cstdint>
#include <string>

namespace term {

// Processes one received character.
void AnsiBbsWrite(std::uint8_t c);
// Answers waiting for the line (cursor reports, status, attributes), oldest first; the
// terminal loop sends and clears them.
std::string& AnsiBbsAnswers();
// Back to the state of a fresh program.
void ResetAnsiBbsEmulator();

// The console colour (0-15; bit 3 intensity) nearest to an RGB colour; with `dark_only`
// one of the 8 without intensity (a background cannot be bright).
std::uint8_t NearestConsoleColour(int red, int green, int blue, bool dark_only);
// A colour of the 256-colour palette (0-255) as the nearest console colour.
std::uint8_t PaletteConsoleColour(int index, bool dark_only);

}  // namespace term
