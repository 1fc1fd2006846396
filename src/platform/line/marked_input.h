// Received bytes as termios delivers them with PARMRK: a character with a parity or
// framing error comes as FFh 00h c, a break as FFh 00h 00h, a real FFh as FFh FFh.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Decodes up to `max` characters from `in` (n bytes) into `out` with their error bits
// (kParityError when the line has parity, else kFramingError; kBreakReceived). Returns the
// bytes of `in` used; a mark cut off at the end is left unless `final` (nothing more will
// come), when its bytes count as plain data.
std::size_t DecodeMarkedInput(const std::uint8_t* in, std::size_t n, bool parity_on, bool final, std::uint8_t* out,
                              std::uint8_t* errors, std::size_t max, std::size_t& produced);

}  // namespace platform
