// The multitasker presence queries of DOS. On the host neither DESQview nor Windows is
// there, so both answer "absent"; tests set what they answer.
#pragma once

#include <cstdint>

namespace platform::multitasker {

// Interrupt 21h, AX = 2B01h, CX = 4445h, DX = 5351h: AL comes back FFh when DESQview is
// absent; otherwise BX holds its version.
std::uint8_t DesqviewQuery(std::uint16_t* bx);
// Interrupt 15h, AX = DE0Bh, BX = level: asks DESQview for an interface level.
void DesqviewApiLevel(std::uint16_t bx);
// Interrupt 2Fh, AX = 1600h: AL is 00h, 80h, 01h or FFh without Windows in enhanced mode;
// otherwise AL is the major and AH the minor version.
std::uint16_t WindowsQuery();

// Tests: what the queries answer (version 0 = absent).
void SetTestDesqview(std::uint16_t version);
void SetTestWindows(std::uint8_t major, std::uint8_t minor);
std::uint16_t LastDesqviewApiLevel();

}  // namespace platform::multitasker
