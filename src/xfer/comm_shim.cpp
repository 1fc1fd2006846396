/*
 * Builds both check-value tables at compile time and does the table-driven CRC-16 step.
 */
#include "xfer/comm_shim.h"

#include <array>

namespace xfer {
namespace {

constexpr std::array<std::uint16_t, 256> MakeCrc16() {
  std::array<std::uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned c = i << 8;
    for (int k = 0; k < 8; ++k) c = (c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1;
    // The cast drops the bits shifted out above the sixteenth.
    t[i] = static_cast<std::uint16_t>(c);
  }
  return t;
}

constexpr std::array<std::uint32_t, 256> MakeCrc32() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[i] = c;
  }
  return t;
}

constexpr auto kCrc16 = MakeCrc16();
constexpr auto kCrc32 = MakeCrc32();

}  // namespace

// The new byte enters at the low end and reaches the table index only two steps later, hence the
// two closing zero bytes.
std::uint16_t Crc16Step(std::uint8_t byte, std::uint16_t crc) {
  return static_cast<std::uint16_t>(((crc << 8) & 0xFFFF) ^ kCrc16[crc >> 8] ^ byte);
}

const std::uint32_t* Crc32Tab() { return kCrc32.data(); }

}  // namespace xfer
