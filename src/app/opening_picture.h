// The opening picture: 80 x 25 cells, a character byte then an attribute byte each, row
// by row, copied unchanged into the text screen. Built from data/opening_*.txt.
#pragma once

#include <array>
#include <cstdint>

namespace app {

extern const std::array<std::uint8_t, 4000> kOpeningPicture;

// Copies the picture into the screen memory, writes the version text at column 38 of
// row 17 in black on light grey, followed by the multitasker notes.
void ShowOpeningPicture();

}  // namespace app
