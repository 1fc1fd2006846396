/*
 * Computes the CRC-16 and CRC-32 check values from tables built at compile time. The Update
 * functions take one byte, the Run functions carry a value across a buffer, and the Block
 * functions add the start and end steps. Data split over several Run calls gives the same result
 * as one call, provided the value is handed on.
 */
#include "comm/crc.h"

namespace comm {
namespace {

// Each entry is the remainder of its index after eight shifts: index 1 reaches 8000h after seven,
// and the eighth leaves 1021h.
constexpr std::array<std::uint16_t, 256> MakeCrc16Table() {
  std::array<std::uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned c = i << 8;
    for (int k = 0; k < 8; ++k) c = (c & 0x8000) ? ((c << 1) ^ 0x1021) : (c << 1);
    t[i] = static_cast<std::uint16_t>(c & 0xFFFF);
  }
  return t;
}

// Bits leave at the low end here, so index 80h is the one that gives EDB88320h.
constexpr std::array<std::uint32_t, 256> MakeCrc32Table() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? ((c >> 1) ^ 0xEDB88320u) : (c >> 1);
    t[i] = c;
  }
  return t;
}

// Slice k maps a byte to its effect k bytes further on, so that eight table lookups
// (independent of each other) take eight bytes at once instead of eight dependent ones.
using Crc32Slices = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Crc32Slices MakeCrc32Slices() {
  Crc32Slices t{};
  t[0] = MakeCrc32Table();
  // Each slice is the previous one advanced by one zero byte, so slice k - 1 must be filled first.
  for (std::size_t k = 1; k < t.size(); ++k)
    for (std::size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}

constexpr Crc32Slices kCrc32Slices = MakeCrc32Slices();

// Building the word from bytes gives the same value on any host byte order and needs no alignment.
std::uint32_t Load32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

}  // namespace

const std::array<std::uint16_t, 256> Crc16Table = MakeCrc16Table();
const std::array<std::uint32_t, 256> Crc32TableData = MakeCrc32Table();
const std::uint32_t* Crc32Table = Crc32TableData.data();

// The new byte enters at the low end without passing through the table, which is why two zero
// bytes must follow the data.
std::uint16_t Crc16Update(std::uint8_t b, std::uint16_t crc) {
  return static_cast<std::uint16_t>(((crc << 8) & 0xFFFF) ^ Crc16Table[crc >> 8] ^ b);
}

std::uint16_t Crc16Run(std::uint16_t crc, const std::uint8_t* data, std::size_t n) {
  unsigned c = crc;
  for (std::size_t i = 0; i < n; ++i) c = ((c << 8) & 0xFFFF) ^ Crc16Table[c >> 8] ^ data[i];
  return static_cast<std::uint16_t>(c);
}

std::uint16_t Crc16Block(const void* data, std::size_t n) {
  std::uint16_t crc = Crc16Run(0, static_cast<const std::uint8_t*>(data), n);
  crc = Crc16Update(0, crc);
  return Crc16Update(0, crc);
}

std::uint32_t Crc32Update(std::uint8_t b, std::uint32_t crc) { return Crc32Update(b, crc, Crc32TableData.data()); }

std::uint32_t Crc32Run(std::uint32_t crc, const std::uint8_t* data, std::size_t n) {
  const Crc32Slices& t = kCrc32Slices;
  for (; n >= 8; n -= 8, data += 8) {
    // The running value is folded into the first four bytes only. Byte 0 has seven bytes after it
    // and uses slice 7; byte 7 uses slice 0.
    const std::uint32_t lo = crc ^ Load32(data);
    const std::uint32_t hi = Load32(data + 4);
    crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][hi & 0xFF] ^
          t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
  }
  // Takes the zero to seven bytes left over: of 20 bytes, two rounds above take 16 and this loop
  // takes 4.
  for (std::size_t i = 0; i < n; ++i) crc = t[0][(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

// An empty block gives 0, the complement of the untouched start value.
std::uint32_t Crc32Block(const void* data, std::size_t n) {
  return ~Crc32Run(0xFFFFFFFFu, static_cast<const std::uint8_t*>(data), n);
}

}  // namespace comm
