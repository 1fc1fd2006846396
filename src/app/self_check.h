// The start-up self-check: the build stamps a check value of the executable into the
// executable itself (tools/selfcheck_stamp, run after linking), and the program compares
// it with the file it runs from before anything else happens.
//
// The stamp is a block in read-only data: a 16-byte marker, then the CRC-32 of the whole
// file with the value fields taken as zero, then the file's length. An unstamped or
// altered file fails the check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace app {

inline constexpr std::size_t kStampMarkerSize = 16;
inline constexpr std::size_t kStampValueSize = 8;  // CRC-32, then the length, little-endian

// Where the stamp's value fields start in an executable image: after the one occurrence
// of the marker; none when the marker is missing or occurs more than once.
std::optional<std::size_t> FindStamp(std::span<const std::uint8_t> image);
// The check value of an image whose value fields start at `at`.
std::uint32_t StampCrc(std::span<const std::uint8_t> image, std::size_t at);
// True when the image carries a stamp that matches it.
bool StampMatches(std::span<const std::uint8_t> image);
// The check of the running program's own file.
bool SelfCheckPasses();

}  // namespace app
