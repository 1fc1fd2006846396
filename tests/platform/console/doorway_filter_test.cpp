/*
 * Pins down which terminal sequences DoorwayFilter lets through and which it drops whole, and that
 * code page 860 text comes out as UTF-8. The fixed cases give a fresh filter one input each; the
 * later tests also split the input over several calls, since a filter remembers an unfinished
 * sequence until more bytes or Reset arrive. The last test feeds pseudo-random mixtures and has a
 * checker outside the filter judge the output.
 */
#include "platform/console/doorway_filter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/doorway_allow_list.h"

using platform::console::DoorwayFilter;

namespace {

TEST(DoorwayFilter, PassesTheAllowListAndDropsTheRestWhole) {
  // A hex escape in a literal swallows the hex digits that follow it, so an ESC before 7, 8, D or
  // c ends its literal and the next one carries on; written together they would be one oversized
  // character. The controls case gives its length, 12, because the NUL in the middle would end a
  // plain C string early.
  struct {
    const char* Name;
    std::string In;
    std::string Out;
  } cases[] = {
      {"text, movement, position, erase, colours",
       "a\x1b[2J\x1b[1;31mb\x1b[5;10H\x1b[3A\x1b[B\x1b[12C\x1b[D\x1b[K\x1b[38;5;196m\r\n",
       "a\x1b[2J\x1b[1;31mb\x1b[5;10H\x1b[3A\x1b[B\x1b[12C\x1b[D\x1b[K\x1b[38;5;196m\r\n"},
      {"insert, delete, scroll, cursor shown and hidden, save and restore",
       "\x1b[2L\x1b[M\x1b[4@\x1b[P\x1b[S\x1b[2T\x1b[?25l\x1b[?25h\x1b[s\x1b[u\x1b"
       "7\x1b"
       "8\x1b"
       "D\x1b"
       "M",
       "\x1b[2L\x1b[M\x1b[4@\x1b[P\x1b[S\x1b[2T\x1b[?25l\x1b[?25h\x1b[s\x1b[u\x1b"
       "7\x1b"
       "8\x1b"
       "D\x1b"
       "M"},
      {"keyboard lock, local echo", "1\x1b[2h2\x1b[12l3", "123"},
      {"scroll region and origin mode", "\x1b[3;10r\x1b[?6h!", "!"},
      {"reports that answer into our input",
       "\x1b[6n\x1b[21t\x1b[c\x1b[>c\x1b[5n\x1b"
       "Z.",
       "."},
      {"other modes, margins, cursor style, soft reset", "\x1b[?1049l\x1b[?7h\x1b[4h\x1b[2 q\x1b[!p\x1b[1;40s_", "_"},
      {"erase of the terminal's scrollback", "\x1b[3J\x1b[2J", "\x1b[2J"},
      {"mouse tracking form of scroll down", "\x1b[1;2;3;4;5T\x1b[3T", "\x1b[3T"},
      {"oversized parameters", "\x1b[99999A\x1b[300m\x1b[1;2;3H+", "+"},
      {"controls: only BEL BS HT LF CR", std::string("\a\b\t\n\r\x00\x05\x0e\x0f\x0b\x7f|", 12), "\a\b\t\n\r|"},
      {"character set designation dropped whole", "\x1b(0q\x1b#8x", "qx"},
      {"code page 860 becomes UTF-8", "\x87\xC4\x9B", "\xC3\xA7\xE2\x94\x80\xC2\xA2"},
      {"OSC title ended by BEL", "x\x1b]0;owned\ay", "xy"},
      {"OSC ended by ST", "x\x1b]52;c;AAAA\x1b\\y", "xy"},
      {"DCS", "x\x1bPq#0;2;0;0;0\x1b\\y", "xy"},
      {"APC, PM, SOS", "1\x1b_a\x1b\\2\x1b^b\x1b\\3\x1bXc\x1b\\4", "1234"},
      {"BEL inside DCS does not end it", "\x1bPa\ab\x1b\\c", "c"},
      {"reset dropped",
       "\x1b"
       "c",
       ""},
      {"broken CSI dropped, allowed control kept",
       "\x1b[12\r3\x1b[1\x0e"
       "4",
       "\r34"},
      {"runaway CSI dropped", "\x1b[" + std::string(200, '1') + "mz", "z"},
  };
  for (const auto& c : cases) {
    DoorwayFilter f;
    EXPECT_EQ(f.Filter(c.In), c.Out) << c.Name;
  }
}

TEST(DoorwayFilter, SequencesSplitAcrossCalls) {
  DoorwayFilter f;
  // The OSC title runs over several calls, and its terminator, ESC \, is itself cut after the ESC.
  // The colour sequence 1m then survives its split, and the scroll region 3;10r is dropped
  // although it arrives in two parts.
  std::string out = f.Filter("a\x1b");
  out += f.Filter("]0;ti");
  out += f.Filter("tle\x1b");
  out += f.Filter("\\b\x1b[");
  out += f.Filter("1mc\x1b[3;1");
  out += f.Filter("0r");
  EXPECT_EQ(out, "ab\x1b[1mc");
  f.Filter("\x1b[1");
  f.Reset();  // a half sequence is forgotten
  // Without the reset these bytes would complete ESC [ 10 A, a cursor movement; after it they are
  // plain text.
  EXPECT_EQ(f.Filter("0Ax"), "0Ax");
}

// Random byte strings made of the pieces sequences are built from: whatever the mix, no byte
// outside the allow-list gets out, and a cut anywhere changes nothing.
TEST(DoorwayFilter, NothingOutsideTheAllowListGetsOut) {
  const std::string pieces[] = {"\x1b", "[",  "?", "!",  " ", ";", ":",  ">",    "0",    "1",   "2",
                                "5",    "25", "6", "12", "h", "l", "m",  "n",    "r",    "t",   "c",
                                "p",    "q",  "s", "u",  "H", "J", "T",  "A",    "]",    "P",   "\\",
                                "\a",   "(",  "#", "7",  "8", "x", "\r", "\x0e", "\x9b", "\xff"};
  // Fixed nonzero seed for the xorshift below: the same inputs come up on each run, and a zero
  // state would stay zero for ever.
  std::uint32_t x = 2463534242u;
  auto next = [&] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  for (int round = 0; round < 20000; ++round) {
    std::string in;
    const int n = 1 + static_cast<int>(next() % 40);
    for (int i = 0; i < n; ++i) {
      if (next() % 8 == 0)
        in.push_back(static_cast<char>(next() & 0xFF));
      else
        in += pieces[next() % std::size(pieces)];
    }
    DoorwayFilter whole;
    const std::string out = whole.Filter(in);
    const std::string fault = testsupport::DoorwayOutputFault(out);
    ASSERT_EQ(fault, "") << "in: " << ::testing::PrintToString(in) << " out: " << ::testing::PrintToString(out);
    // The cut ranges from 0 to in.size() inclusive, so either half may be empty.
    const std::size_t cut = next() % (in.size() + 1);
    DoorwayFilter split;
    std::string parts = split.Filter(in.substr(0, cut));
    parts += split.Filter(in.substr(cut));
    ASSERT_EQ(parts, out) << ::testing::PrintToString(in);
  }
}

}  // namespace
