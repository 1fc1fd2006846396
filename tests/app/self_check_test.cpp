/*
 * Alters copies of the built program in memory and checks that the stamp in them is no longer
 * accepted, while the file on disk stays as it is.
 */
#include "app/self_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

namespace {
std::vector<std::uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
}  // namespace

// The built program carries its stamp; any change to the file breaks it.
TEST(SelfCheck, StampedProgramPassesAndAnyAlterationFails) {
  std::vector<std::uint8_t> image = ReadFile(std::string(VORL_BINARY_DIR) + "/vorlink");
  // A file that cannot be opened reads as empty, so this stops a wrong path before the checks.
  ASSERT_FALSE(image.empty());
  ASSERT_TRUE(app::FindStamp(image).has_value());
  EXPECT_TRUE(app::StampMatches(image));

  std::vector<std::uint8_t> flipped = image;
  flipped[flipped.size() / 3] ^= 0x01;
  EXPECT_FALSE(app::StampMatches(flipped));

  std::vector<std::uint8_t> grown = image;
  grown.push_back(0);
  EXPECT_FALSE(app::StampMatches(grown));

  std::vector<std::uint8_t> restamped = image;
  // FindStamp gives the offset of the value, right behind the marker.
  restamped[*app::FindStamp(image)] ^= 0xFF;  // the value itself altered
  EXPECT_FALSE(app::StampMatches(restamped));
}

TEST(SelfCheck, UnstampedOrDoubledMarkerFails) {
  std::vector<std::uint8_t> image = ReadFile(std::string(VORL_BINARY_DIR) + "/vorlink");
  auto at = app::FindStamp(image);
  ASSERT_TRUE(at.has_value());
  std::vector<std::uint8_t> unstamped = image;
  // Only the value is zeroed; the marker before it stays.
  std::fill_n(unstamped.begin() + static_cast<std::ptrdiff_t>(*at), app::kStampValueSize, 0);
  EXPECT_FALSE(app::StampMatches(unstamped));
  std::vector<std::uint8_t> doubled = image;
  // Appends a second copy of the marker alone; with two of them FindStamp picks neither.
  doubled.insert(doubled.end(), image.begin() + static_cast<std::ptrdiff_t>(*at - app::kStampMarkerSize),
                 image.begin() + static_cast<std::ptrdiff_t>(*at));
  EXPECT_FALSE(app::FindStamp(doubled).has_value());
}
