// Characters with errors as termios marks them (PARMRK), decoded for the UART.
#include "platform/line/marked_input.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/line/line_backend.h"

namespace {

struct Decoded {
  std::size_t used;
  std::string bytes;
  std::string errors;  // one letter per byte: . none, P parity, F framing, B break
};

Decoded Decode(const std::string& in, bool parity, bool final, std::size_t max = 64) {
  std::uint8_t out[64], err[64];
  std::size_t produced = 0;
  const std::size_t used = platform::DecodeMarkedInput(reinterpret_cast<const std::uint8_t*>(in.data()), in.size(),
                                                       parity, final, out, err, max, produced);
  Decoded d{used, std::string(reinterpret_cast<char*>(out), produced), ""};
  for (std::size_t i = 0; i < produced; ++i)
    d.errors += err[i] == platform::kParityError     ? 'P'
                : err[i] == platform::kFramingError  ? 'F'
                : err[i] == platform::kBreakReceived ? 'B'
                                                     : '.';
  return d;
}

}  // namespace

TEST(MarkedInput, DecodesMarksAndKeepsCutOffOnesForLater) {
  struct Case {
    const char* title;
    std::string in;
    bool parity, final;
    std::size_t used;
    std::string bytes, errors;
  };
  const Case cases[] = {
      {"plain", "abc", false, false, 3, "abc", "..."},
      {"doubled FFh",
       std::string("a\xFF\xFF"
                   "b",
                   4),
       false, false, 4,
       "a\xFF"
       "b",
       "..."},
      {"parity error", std::string("\xFF\x00Z", 3), true, false, 3, "Z", "P"},
      {"framing error without parity", std::string("\xFF\x00Z", 3), false, false, 3, "Z", "F"},
      {"break", std::string("x\xFF\x00\x00", 4), false, false, 4, std::string("x\0", 2), ".B"},
      {"cut after FFh", "ab\xFF", false, false, 2, "ab", ".."},
      {"cut after FFh 00h", std::string("a\xFF\x00", 3), false, false, 1, "a", "."},
      {"cut off, line gone", std::string("a\xFF\x00", 3), false, true, 3, "a\xFF", ".."},
  };
  for (const Case& c : cases) {
    const Decoded d = Decode(c.in, c.parity, c.final);
    EXPECT_EQ(d.used, c.used) << c.title;
    EXPECT_EQ(d.bytes, c.bytes) << c.title;
    EXPECT_EQ(d.errors, c.errors) << c.title;
  }
  const Decoded two = Decode(std::string("\xFF\x00Zabc", 6), true, false, 2);
  EXPECT_EQ(two.used, 4u) << "stops at the room given";
  EXPECT_EQ(two.bytes, "Za");
}
