/*
 * Checks that widening a delimiter set adds the other case and leaves control bytes alone.
 */
#include "comm/delimiter_set.h"

#include <gtest/gtest.h>

namespace comm {
namespace {

TEST(DelimiterSet, WideningMatchesLettersInEitherCase) {
  // Partners lie 0x20 apart, and not only among letters: 0x60 gains both 0x40 and 0x80.
  struct Case {
    std::uint8_t In;
    std::uint8_t Also;
  } cases[] = {{'g', 'G'}, {'W', 'w'}, {0x40, 0x60}, {0x60, 0x40}, {0x60, 0x80}, {0x80, 0x60}};
  for (const auto& c : cases) {
    DelimiterSet d{c.In};
    EXPECT_FALSE(d.Contains(c.Also)) << int(c.In);
    EXPECT_TRUE(d.Widened().Contains(c.Also)) << int(c.In);
  }
  DelimiterSet cr{0x0D};
  EXPECT_EQ(cr.Widened(), cr);  // control bytes are not widened
  EXPECT_TRUE(DelimiterSet{}.Empty());
  EXPECT_TRUE(DelimiterSet{}.Widened().Empty());
}

}  // namespace
}  // namespace comm
