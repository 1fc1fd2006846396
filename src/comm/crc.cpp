#include "comm/crc.h"

namespace comm {
namespace {

constexpr std::array<std::uint16_t, 256> MakeCrc16Table() {
  std::array<std::uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned c = i << 8;
    for (int k = 0; k < 8; ++k) c = (c & 0x8000) ? ((c << 1) ^ 0x1021) : (c << 1);
    t[i] = static_cast<std::uint16_t>(c & 0xFFFF);
  }
  return t;
}

constexpr std::array<std::uint32_t, 256> MakeCrc32Table() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? ((c >> 1) ^ 0xEDB88320u) : (c >> 1);
    t[i] = c;
  }
  return t;
}

}  // namespace

const std::array<std::uint16_t, 256> Crc16Table = MakeCrc16Table();
const std::array<std::uint32_t, 256> Crc32TableData = MakeCrc32Table();
const std::uint32_t* Crc32Table = Crc32TableData.data();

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
  const std::uint32_t* table = Crc32TableData.data();
  for (std::size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

std::uint32_t Crc32Block(const void* data, std::size_t n) {
  return ~Crc32Run(0xFFFFFFFFu, static_cast<const std::uint8_t*>(data), n);
}

}  // namespace comm
