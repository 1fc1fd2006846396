// Check values of the transfer protocols: the Xmodem checksum, CRC-16/XMODEM (polynomial
// 1021h, most significant bit first, augmented form) and the standard reflected CRC-32.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace comm {

extern const std::array<std::uint16_t, 256> Crc16Table;
extern const std::array<std::uint32_t, 256> Crc32TableData;
// The CRC-32 table as the Zmodem framing reaches it (set at start-up; never null).
extern const std::uint32_t* Crc32Table;

// sum + byte, 16-bit; callers keep the low 8 bits as the checksum.
constexpr std::uint16_t ChecksumUpdate(std::uint8_t b, std::uint16_t sum) {
  return static_cast<std::uint16_t>(sum + b);
}

// Augmented step: feed the data and then two zero bytes, starting from 0, to get the
// CRC-16/XMODEM of the data ("123456789" -> 31C3h).
std::uint16_t Crc16Update(std::uint8_t b, std::uint16_t crc);
// The CRC-16/XMODEM of a block (the augmented form, zero bytes included).
std::uint16_t Crc16Block(const void* data, std::size_t n);
// Crc16Update over n bytes in turn (no zero bytes added).
std::uint16_t Crc16Run(std::uint16_t crc, const std::uint8_t* data, std::size_t n);

// One byte of the reflected CRC-32 (start from FFFFFFFFh, complement at the end).
constexpr std::uint32_t Crc32Update(std::uint8_t b, std::uint32_t crc, const std::uint32_t* table) {
  return table[(crc ^ b) & 0xFF] ^ (crc >> 8);
}
std::uint32_t Crc32Update(std::uint8_t b, std::uint32_t crc);
// The standard CRC-32 of a block ("123456789" -> CBF43926h).
std::uint32_t Crc32Block(const void* data, std::size_t n);
// Crc32Update over n bytes in turn (no complement at either end).
std::uint32_t Crc32Run(std::uint32_t crc, const std::uint8_t* data, std::size_t n);

}  // namespace comm
