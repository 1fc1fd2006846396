// Dates as days since 1 January 1900 (day 0) plus seconds since midnight, the form the
// transfer layers use for file times.
#pragma once

#include <cstdint>

namespace comm {

struct DateStamp {
  std::uint16_t Days = 0;    // FFFFh marks an invalid date
  std::int32_t Seconds = 0;  // 0..86399
};

inline constexpr std::uint16_t kInvalidDays = 0xFFFF;

// A two-digit year y becomes 1900 + y, or 2000 + y when that is below the pivot.
extern std::uint16_t YearPivot;  // 1900

bool IsLeapYear(int year);
int DaysInMonth(int month, int year);                                  // 28..31, 0 for a bad month
bool ValidDate(int day, int month, int year);                          // 1900-01-01 .. 2078-12-31
std::uint16_t DateToDays(int day, int month, int year);                // FFFFh when invalid
void DaysToDate(std::uint16_t days, int& day, int& month, int& year);  // 0/0/0 for FFFFh
// Distance between two stamps, never negative, in either order.
void DateStampDiff(const DateStamp& a, const DateStamp& b, std::uint16_t& days, std::int32_t& seconds);
void SecondsToHms(std::int32_t seconds, std::uint8_t& h, std::uint8_t& m, std::uint8_t& s);
std::int32_t HmsToSeconds(std::uint8_t h, std::uint8_t m, std::uint8_t s);
void AddToDateStamp(const DateStamp& src, DateStamp& dst, std::uint16_t days, std::int32_t seconds);

}  // namespace comm
