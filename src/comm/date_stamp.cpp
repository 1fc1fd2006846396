/*
 * Turns calendar dates into 16-bit day numbers and back, and does arithmetic on stamps of days and
 * seconds. Years pass through CompleteYear, which fills in two digits by YearPivot, and ValidDate
 * bounds the range so that the day number fits in 16 bits. DateToDays and DaysToDate share a
 * formula that counts years from 1 March, which puts the leap day last; January and February 1900
 * lie before its start and are handled apart.
 */
#include "comm/date_stamp.h"

namespace comm {

// With the pivot at 1980, year 26 gives 1926, which is below it and so becomes 2026, while 85
// stays 1985.
std::uint16_t YearPivot = 1900;

namespace {

int CompleteYear(int y) {
  if (y >= 0 && y < 100) {
    int full = 1900 + y;
    return full < YearPivot ? 2000 + y : full;
  }
  return y;
}

}  // namespace

bool IsLeapYear(int y) {
  if (y % 4 != 0) return false;
  if (y % 4000 == 0) return false;
  if (y % 100 != 0) return true;
  return y % 400 == 0;
}

int DaysInMonth(int m, int y) {
  y = CompleteYear(y);
  switch (m) {
    case 1:
    case 3:
    case 5:
    case 7:
    case 8:
    case 10:
    case 12: return 31;
    case 4:
    case 6:
    case 9:
    case 11: return 30;
    case 2: return IsLeapYear(y) ? 29 : 28;
    default: return 0;
  }
}

bool ValidDate(int d, int m, int y) {
  y = CompleteYear(y);
  return d >= 1 && m >= 1 && m <= 12 && y >= 1900 && y <= 2078 && d <= DaysInMonth(m, y);
}

std::uint16_t DateToDays(int d, int m, int y) {
  y = CompleteYear(y);
  if (!ValidDate(d, m, y)) return kInvalidDays;
  if (y == 1900 && m <= 2) return static_cast<std::uint16_t>(m == 1 ? d - 1 : d + 30);
  if (m > 2) {
    m -= 3;
  } else {
    m += 9;
    y -= 1;
  }
  // With March as month 0, (m * 153 + 2) / 5 is the number of days before the month: 0, 31, 61 and
  // so on. 1 March 1900 gives 1 + 0 + 0 + 58 = 59, right after 28 February at 58.
  std::int32_t r = d + (static_cast<std::int32_t>(y - 1900) * 1461 / 4) + ((m * 153 + 2) / 5) + 58;
  return static_cast<std::uint16_t>(r & 0xFFFF);
}

void DaysToDate(std::uint16_t n, int& day, int& month, int& year) {
  if (n == kInvalidDays) {
    day = month = year = 0;
    return;
  }
  if (n <= 58) {
    year = 1900;
    if (n <= 30) {
      month = 1;
      day = n + 1;
    } else {
      month = 2;
      day = n - 30;
    }
    return;
  }
  // Undoes the formula of DateToDays: 59 gives t = 3, y = 0, u = 2 and m = 0, which is day 1 of
  // March 1900.
  std::int32_t t = (static_cast<std::int32_t>(n) - 58) * 4 - 1;
  std::int32_t y = t / 1461;
  std::int32_t u = ((t % 1461) / 4) * 5 + 2;
  std::int32_t m = u / 153;
  day = static_cast<int>((u % 153 + 5) / 5);
  if (m < 10) {
    m += 3;
  } else {
    m -= 9;
    y += 1;
  }
  month = static_cast<int>(m);
  year = static_cast<int>(y + 1900);
}

void DateStampDiff(const DateStamp& a, const DateStamp& b, std::uint16_t& days, std::int32_t& seconds) {
  bool a_first = a.Days < b.Days || (a.Days == b.Days && a.Seconds <= b.Seconds);
  const DateStamp& x = a_first ? a : b;
  DateStamp y = a_first ? b : a;
  days = static_cast<std::uint16_t>(y.Days - x.Days);
  // Borrows a day: from day 10 at 100 s to day 11 at 50 s is 0 days and 86450 - 100 = 86350 s.
  if (y.Seconds < x.Seconds) {
    days = static_cast<std::uint16_t>(days - 1);
    y.Seconds += 86400;
  }
  seconds = y.Seconds - x.Seconds;
}

void SecondsToHms(std::int32_t s, std::uint8_t& h, std::uint8_t& m, std::uint8_t& sec) {
  if (s == -1) {
    h = m = sec = 0;
    return;
  }
  h = static_cast<std::uint8_t>(s / 3600);
  m = static_cast<std::uint8_t>((s % 3600) / 60);
  sec = static_cast<std::uint8_t>(s % 60);
}

std::int32_t HmsToSeconds(std::uint8_t h, std::uint8_t m, std::uint8_t s) {
  return ((h % 24) * 3600 + static_cast<std::int32_t>(m) * 60 + s) % 86400;
}

void AddToDateStamp(const DateStamp& src, DateStamp& dst, std::uint16_t days, std::int32_t secs) {
  dst = src;
  dst.Days = static_cast<std::uint16_t>(dst.Days + days);
  if (secs < 0) {
    // In 64 bits: the negation of the most negative value must not overflow.
    std::int64_t r = -static_cast<std::int64_t>(secs);
    dst.Days = static_cast<std::uint16_t>(dst.Days - r / 86400);
    r %= 86400;
    // Day 10 at 100 s less 200 s borrows a day and gives day 9 at 86300 s.
    if (dst.Seconds < r) {
      dst.Days = static_cast<std::uint16_t>(dst.Days - 1);
      dst.Seconds += 86400;
    }
    dst.Seconds = static_cast<std::int32_t>(dst.Seconds - r);
  } else {
    std::int64_t total = static_cast<std::int64_t>(dst.Seconds) + secs;
    dst.Days = static_cast<std::uint16_t>(dst.Days + total / 86400);
    dst.Seconds = static_cast<std::int32_t>(total % 86400);
  }
}

}  // namespace comm
