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

std::uint16_t Crc16Block(const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < n; ++i) crc = Crc16Update(p[i], crc);
  crc = Crc16Update(0, crc);
  return Crc16Update(0, crc);
}

std::uint32_t Crc32Update(std::uint8_t b, std::uint32_t crc) { return Crc32Update(b, crc, Crc32TableData.data()); }

std::uint32_t Crc32Block(const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) crc = Crc32Update(p[i], crc);
  return ~crc;
}

}  // namespace comm
