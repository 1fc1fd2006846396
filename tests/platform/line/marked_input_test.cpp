// Characters with errors as termios marks them (PARMRK), decoded for the UART.
#include "platform/line/marked_input.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/line/line_backend.h"

namespace {

// Used is the number of input bytes consumed, while Bytes and Errors have one entry per character
// produced, so the two counts differ as soon as a mark is decoded.
struct Decoded {
  std::size_t Used;
  std::string Bytes;
  std::string Errors;  // one letter per byte: . none, P parity, F framing, B break
};

// Both output buffers hold 64 entries, so max must not exceed 64. Only the first produced entries
// of each are copied out, because the rest stay uninitialised.
Decoded Decode(const std::string& in, bool parity, bool final, std::size_t max = 64) {
  std::uint8_t out[64], err[64];
  std::size_t produced = 0;
  const std::size_t used = platform::DecodeMarkedInput(reinterpret_cast<const std::uint8_t*>(in.data()), in.size(),
                                                       parity, final, out, err, max, produced);
  Decoded d{used, std::string(reinterpret_cast<char*>(out), produced), ""};
  for (std::size_t i = 0; i < produced; ++i)
    d.Errors += err[i] == platform::kParityError     ? 'P'
                : err[i] == platform::kFramingError  ? 'F'
                : err[i] == platform::kBreakReceived ? 'B'
                                                     : '.';
  return d;
}

}  // namespace

TEST(MarkedInput, DecodesMarksAndKeepsCutOffOnesForLater) {
  struct Case {
    const char* Title;
    std::string In;
    // Parity decides how FFh 00h followed by a character reads: Z comes out as P with it, as F
    // without. Final means no more input will follow, so a mark cut short is consumed instead of
    // being left for the next call.
    bool Parity, Final;
    std::size_t Used;
    std::string Bytes, Errors;
  };
  // Strings with 00h inside pass an explicit length, since the plain constructor would stop at the
  // first NUL.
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
    const Decoded d = Decode(c.In, c.Parity, c.Final);
    EXPECT_EQ(d.Used, c.Used) << c.Title;
    EXPECT_EQ(d.Bytes, c.Bytes) << c.Title;
    EXPECT_EQ(d.Errors, c.Errors) << c.Title;
  }
  // Room for two: the mark uses three input bytes for Z, then a uses one, so four are consumed and
  // bc stays behind.
  const Decoded two = Decode(std::string("\xFF\x00Zabc", 6), true, false, 2);
  EXPECT_EQ(two.Used, 4u) << "stops at the room given";
  EXPECT_EQ(two.Bytes, "Za");
}
