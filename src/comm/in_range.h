#pragma once

#include <cstdint>

namespace comm {

// lo <= v <= hi, unsigned 16-bit.
constexpr bool InRange(std::uint16_t v, std::uint16_t lo, std::uint16_t hi) { return lo <= v && v <= hi; }

}  // namespace comm
