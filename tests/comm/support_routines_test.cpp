/*
 * Checks the helpers beneath the serial code: CRCs and checksums, dates and date stamps, upper
 * case, checked memory and ranges. The fixed answers pin down the results, while two loops compare
 * a fast or direct calculation with a plain step-by-step count.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "comm/crc.h"
#include "comm/date_stamp.h"
#include "comm/in_range.h"
#include "comm/mem_checked.h"
#include "comm/upper_case.h"

namespace comm {
namespace {

TEST(Crc, PublishedCheckValues) {
  const char* check = "123456789";
  EXPECT_EQ(Crc16Block(check, 9), 0x31C3);
  std::uint16_t c = 0;
  for (int i = 0; i < 9; ++i) c = Crc16Update(static_cast<std::uint8_t>(check[i]), c);
  // The byte-wise CRC needs two zero bytes after the data to push the last 16 bits through.
  // Crc16Block includes that step, so both reach 0x31C3.
  c = Crc16Update(0, Crc16Update(0, c));
  EXPECT_EQ(c, 0x31C3);
  EXPECT_EQ(Crc32Block(check, 9), 0xCBF43926u);
  EXPECT_EQ(Crc16Table[1], 0x1021);
  EXPECT_EQ(Crc16Table[255], 0x1EF0);
  EXPECT_EQ(Crc32Table[1], 0x77073096u);
  // 0xFF + 0xFF02 is 0x10001, of which only the low byte counts.
  EXPECT_EQ(ChecksumUpdate(0xFF, 0xFF02) & 0xFF, 0x01);
}

// The runs take several bytes per step: every length and start must give what the byte
// steps give.
TEST(Crc, RunsMatchByteSteps) {
  std::uint8_t data[80];
  for (int i = 0; i < 80; ++i) data[i] = static_cast<std::uint8_t>(i * 151 + 7);
  // Eight starting offsets try each alignment within an 8-byte word, and lengths from 0 up cover
  // the leftover bytes at the end of a run.
  for (std::size_t start = 0; start < 8; ++start)
    for (std::size_t n = 0; start + n <= sizeof data; ++n) {
      // Nonzero starting values show that a run continues an earlier CRC and does not begin
      // afresh.
      std::uint32_t c32 = 0x12345678u;
      std::uint16_t c16 = 0x1234;
      for (std::size_t i = start; i < start + n; ++i) {
        c32 = Crc32Update(data[i], c32);
        c16 = Crc16Update(data[i], c16);
      }
      ASSERT_EQ(Crc32Run(0x12345678u, data + start, n), c32) << start << " " << n;
      ASSERT_EQ(Crc16Run(0x1234, data + start, n), c16) << start << " " << n;
    }
}

TEST(DateStamp, LeapYearsAndMonths) {
  struct Case {
    int Year;
    bool Leap;
  } leaps[] = {{1996, true}, {1900, false}, {2000, true}, {4000, false}, {1999, false}};
  for (const auto& c : leaps) EXPECT_EQ(IsLeapYear(c.Year), c.Leap) << c.Year;
  EXPECT_EQ(DaysInMonth(2, 96), 29);
  EXPECT_EQ(DaysInMonth(13, 1990), 0);
  EXPECT_FALSE(ValidDate(29, 2, 1900));
  EXPECT_TRUE(ValidDate(31, 12, 2078));
  // Days are counted in 16 bits from 0 on 1 January 1900. The last day of 2078 is 65378, and a
  // full 2079 would go past 65535.
  EXPECT_FALSE(ValidDate(1, 1, 2079));
}

TEST(DateStamp, DayNumbersRoundTripOverTheWholeRange) {
  struct Case {
    int D, M, Y;
    std::uint16_t Days;
  } fixed[] = {{1, 1, 1900, 0}, {28, 2, 1900, 58}, {1, 3, 1900, 59}, {1, 1, 1901, 365}, {1, 1, 1970, 25567}};
  for (const auto& c : fixed) EXPECT_EQ(DateToDays(c.D, c.M, c.Y), c.Days) << c.D << "/" << c.M << "/" << c.Y;
  // Raised by one for each calendar day, so a gap or a repeated number in DateToDays shows at the
  // first date it touches.
  std::uint16_t expect = 0;
  for (int y = 1900; y <= 2078; ++y)
    for (int m = 1; m <= 12; ++m)
      for (int d = 1; d <= DaysInMonth(m, y); ++d) {
        ASSERT_EQ(DateToDays(d, m, y), expect) << d << "/" << m << "/" << y;
        int dd, mm, yy;
        DaysToDate(expect, dd, mm, yy);
        ASSERT_EQ(dd * 10000 + mm * 100 + (yy - 1900), d * 10000 + m * 100 + (y - 1900)) << expect;
        ++expect;
      }
  EXPECT_EQ(DateToDays(30, 2, 1990), kInvalidDays);
  int d, m, y;
  DaysToDate(kInvalidDays, d, m, y);
  EXPECT_EQ(d + m + y, 0);
}

TEST(DateStamp, Arithmetic) {
  DateStamp a{100, 3600}, b{98, 7200};
  std::uint16_t days;
  std::int32_t secs;
  // Two days less 3600 seconds is one day and 82800 seconds. The difference has no sign, so
  // swapping the stamps gives the same.
  DateStampDiff(a, b, days, secs);
  EXPECT_EQ(days, 1);
  EXPECT_EQ(secs, 82800);
  DateStampDiff(b, a, days, secs);
  EXPECT_EQ(days, 1);
  EXPECT_EQ(secs, 82800);

  DateStamp r;
  AddToDateStamp({10, 0}, r, 0, -1);
  EXPECT_EQ(r.Days, 9);
  EXPECT_EQ(r.Seconds, 86399);
  // 86000 + 86900 seconds is 172900, or two days and 100 seconds, so the day becomes 10 + 2 + 2 =
  // 14.
  AddToDateStamp({10, 86000}, r, 2, 86400 + 500);
  EXPECT_EQ(r.Days, 14);
  EXPECT_EQ(r.Seconds, 100);
  // 100 - 173000 is -172900; borrowing three days brings the seconds back into range at 86300.
  AddToDateStamp({10, 100}, r, 0, -(2 * 86400 + 200));
  EXPECT_EQ(r.Days, 7);
  EXPECT_EQ(r.Seconds, 86300);

  // Hours wrap at 24, so 25 counts as 1.
  EXPECT_EQ(HmsToSeconds(25, 0, 0), 3600);
  EXPECT_EQ(HmsToSeconds(23, 59, 59), 86399);
  std::uint8_t h, m, s;
  SecondsToHms(3723, h, m, s);
  EXPECT_EQ(h * 10000 + m * 100 + s, 10203);
  SecondsToHms(-1, h, m, s);
  EXPECT_EQ(h + m + s, 0);
}

TEST(SupportRoutines, UpperCaseLeavesAccentedBytes) { EXPECT_EQ(UpperCase("abc xyz\x87\x80z"), "ABC XYZ\x87\x80Z"); }

TEST(SupportRoutines, MemoryAndRange) {
  void* p = nullptr;
  ASSERT_TRUE(GetMemChecked(p, 100));
  std::memset(p, 0, 100);
  FreeMemChecked(p, 100);
  EXPECT_EQ(p, nullptr);
  FreeMemChecked(p, 100);  // releasing none is harmless
  // Arms a failure for the next allocation only, so the call meant to fail must follow directly.
  FailNextAllocations(1);
  EXPECT_FALSE(GetMemChecked(p, 10));
  EXPECT_EQ(p, nullptr);
  // Both bounds belong to the range.
  EXPECT_TRUE(InRange(10, 10, 65521));
  EXPECT_FALSE(InRange(9, 10, 65521));
  EXPECT_FALSE(InRange(65522, 10, 65521));
}

}  // namespace
}  // namespace comm
