/*
 * Checks conversion between UTF-8 and code page 860, in literals turned into bytes by the compiler
 * and in strings at run time.
 */
#include "platform/console/cp860.h"

#include <gtest/gtest.h>

using platform::Cp860ToUtf8;
using platform::Utf8ToCp860;

TEST(Cp860, LiteralsAreConvertedAtCompileTime) {
  static_assert("Versão "_cp.size() == 7);
  // ã takes two bytes in UTF-8 but one here, so it sits at index 4 of 7.
  static_assert("Versão "_cp[4] == '\x84');
  EXPECT_EQ("Transferência completada"_cp, std::string_view("Transfer\x88ncia completada"));
  EXPECT_EQ("─│┌┐└┘█"_cp, std::string_view("\xC4\xB3\xDA\xBF\xC0\xD9\xDB"));
}

TEST(Cp860, RoundTripsEveryByte) {
  for (int b = 0x20; b < 0x100; ++b) {
    std::string one(1, static_cast<char>(b));
    EXPECT_EQ(Utf8ToCp860(Cp860ToUtf8(one)), one) << "byte " << b;
  }
}

TEST(Cp860, UnknownCharactersBecomeQuestionMarks) {
  EXPECT_EQ(Utf8ToCp860("a€b"), "a?b");
  EXPECT_EQ(Utf8ToCp860("\xC3"), "?");  // cut sequence
}
