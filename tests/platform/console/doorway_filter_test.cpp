#include "platform/console/doorway_filter.h"

#include <gtest/gtest.h>

#include <string>

using platform::console::DoorwayFilter;

namespace {

TEST(DoorwayFilter, PassesTextAndCsiDropsStrings) {
  struct {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"text and CSI", "a\x1b[2J\x1b[1;31mb\r\n", "a\x1b[2J\x1b[1;31mb\r\n"},
      {"code page 860 becomes UTF-8", "\x87\xC4", "\xC3\xA7\xE2\x94\x80"},
      {"OSC title ended by BEL", "x\x1b]0;owned\ay", "xy"},
      {"OSC ended by ST", "x\x1b]52;c;AAAA\x1b\\y", "xy"},
      {"DCS", "x\x1bPq#0;2;0;0;0\x1b\\y", "xy"},
      {"APC, PM, SOS", "1\x1b_a\x1b\\2\x1b^b\x1b\\3\x1bXc\x1b\\4", "1234"},
      {"BEL inside DCS does not end it", "\x1bPa\ab\x1b\\c", "c"},
      {"cursor save and restore kept, reset dropped", "\x1b" "7\x1b" "8\x1b" "c", "\x1b" "7\x1b" "8"},
      {"broken CSI dropped, control kept", "\x1b[12\r3", "\r3"},
      {"runaway CSI dropped", "\x1b[" + std::string(200, '1') + "mz", "z"},
  };
  for (const auto& c : cases) {
    DoorwayFilter f;
    EXPECT_EQ(f.Filter(c.in), c.out) << c.name;
  }
}

TEST(DoorwayFilter, SequencesSplitAcrossCalls) {
  DoorwayFilter f;
  std::string out = f.Filter("a\x1b");
  out += f.Filter("]0;ti");
  out += f.Filter("tle\x1b");
  out += f.Filter("\\b\x1b[");
  out += f.Filter("1mc");
  EXPECT_EQ(out, "ab\x1b[1mc");
}

}  // namespace
