/*
 * Checks that the program file on disk is the one that was stamped. SelfCheckPasses reads the
 * whole executable and StampMatches does the rest: FindStamp locates the value fields behind the
 * marker, the stored length is compared, and StampCrc recomputes the check value for the last
 * comparison. A step that fails makes the answer false.
 */
#include "app/self_check.h"

#include <algorithm>
#include <vector>

#include "comm/crc.h"
#include "platform/dos/own_executable.h"

namespace app {
namespace {

struct StampBlock {
  char Marker[kStampMarkerSize];
  std::uint8_t Value[kStampValueSize];
};

// The stamp itself. Volatile keeps the compiler from folding the marker into the code
// that searches for it, so the marker's bytes occur once in the file.
__attribute__((used)) volatile const StampBlock kStamp = {
    {'V', 'o', 'r', 'l', '!', 's', 't', 'a', 'm', 'p', '\x5a', '\xa5', '\x17', '\x71', '\x00', '\xff'}, {}};

// The copy goes byte by byte because std::search needs ordinary bytes and the stamp is volatile.
std::vector<std::uint8_t> Marker() {
  std::vector<std::uint8_t> m(kStampMarkerSize);
  for (std::size_t i = 0; i < kStampMarkerSize; ++i) m[i] = static_cast<std::uint8_t>(kStamp.Marker[i]);
  return m;
}

std::uint32_t Le32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}

}  // namespace

std::optional<std::size_t> FindStamp(std::span<const std::uint8_t> image) {
  const std::vector<std::uint8_t> marker = Marker();
  auto first = std::search(image.begin(), image.end(), marker.begin(), marker.end());
  if (first == image.end()) return std::nullopt;
  // Starting one byte after the first hit also catches an overlapping occurrence.
  auto second = std::search(first + 1, image.end(), marker.begin(), marker.end());
  if (second != image.end()) return std::nullopt;
  std::size_t at = static_cast<std::size_t>(first - image.begin()) + kStampMarkerSize;
  // With all eight value bytes inside the image, the two Le32 reads in StampMatches stay in
  // bounds.
  if (at + kStampValueSize > image.size()) return std::nullopt;
  return at;
}

// The value fields count as zero because a check value cannot cover itself; with `at` 16, bytes 16
// to 23 are replaced.
std::uint32_t StampCrc(std::span<const std::uint8_t> image, std::size_t at) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < image.size(); ++i)
    crc = comm::Crc32Update((i >= at && i < at + kStampValueSize) ? 0 : image[i], crc);
  return ~crc;
}

bool StampMatches(std::span<const std::uint8_t> image) {
  auto at = FindStamp(image);
  if (!at) return false;
  // The length sits four bytes after the CRC, and comparing it first spares a pass over a file of
  // the wrong size.
  if (Le32(image, *at + 4) != image.size()) return false;
  return Le32(image, *at) == StampCrc(image, *at);
}

bool SelfCheckPasses() {
  std::vector<std::uint8_t> image;
  if (!platform::ReadOwnExecutable(image)) return false;
  return StampMatches(image);
}

}  // namespace app
