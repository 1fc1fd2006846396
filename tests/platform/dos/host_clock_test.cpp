#include "platform/dos/host_clock.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/virtual_clock.h"

using platform::DosDateTime;
using platform::HostClock;

class VirtualClock : public ::testing::Test {
 protected:
  support::VirtualClock clock_;  // last: on once the other members are made, off before they go
};

TEST_F(VirtualClock, TicksFollowTimeOfDayAndWrapAtMidnight) {
  HostClock::SetVirtual({2026, 12, 31, 23, 59, 59, 0, 4});
  EXPECT_GT(HostClock::BiosTicks(), 1573000u);
  HostClock::AdvanceMs(2000);
  EXPECT_LT(HostClock::BiosTicks(), 40u);
  DosDateTime now = HostClock::Now();
  EXPECT_EQ(now.Year, 2027);
  EXPECT_EQ(now.Month, 1);
  EXPECT_EQ(now.Day, 1);
  EXPECT_EQ(now.DayOfWeek, 5);  // a Friday
}

// The counter keeps moving up to midnight, so a time-out that crosses it is as long as any other.
TEST_F(VirtualClock, TicksNeverStandStillBeforeMidnight) {
  HostClock::SetVirtual({2026, 12, 31, 23, 59, 59, 0, 4});
  std::uint32_t last = HostClock::BiosTicks();
  std::int64_t still_ms = 0, longest = 0;
  for (int ms = 0; ms < 2000; ++ms) {
    HostClock::AdvanceMs(1);
    const std::uint32_t now = HostClock::BiosTicks();
    still_ms = now == last ? still_ms + 1 : 0;
    longest = std::max(longest, still_ms);
    last = now;
  }
  EXPECT_LT(longest, 56);  // one tick is 54.9 ms
}

TEST_F(VirtualClock, SleepTakesNoRealTimeAndMovesTheClock) {
  HostClock::SetVirtual({2026, 1, 1, 12, 0, 0, 0, 4});
  auto before = HostClock::MonotonicMs();
  platform::SleepMs(100000);
  EXPECT_GE(HostClock::MonotonicMs() - before, 100000);
  EXPECT_LT(HostClock::MonotonicMs() - before, 100100);
}

// Setting the date and time moves what the program shows and stamps, never the host's clock
// nor the tick counter that running time-outs are measured on.
TEST_F(VirtualClock, SettingTheTimeMovesOnlyTheProgramsClock) {
  HostClock::SetVirtual({2026, 1, 1, 12, 0, 0, 0, 4});
  const std::uint32_t ticks = HostClock::BiosTicks();
  HostClock::SetNow({2000, 5, 5, 5, 5, 5, 0, 5});
  EXPECT_EQ(HostClock::BiosTicks(), ticks);
  HostClock::AdvanceMs(61000);
  const DosDateTime now = HostClock::Now();
  EXPECT_EQ(now.Year, 2000);
  EXPECT_EQ(now.Day, 5);
  EXPECT_EQ(now.Hour, 5);
  EXPECT_EQ(now.Minute, 6);
  EXPECT_EQ(now.Second, 6);
  EXPECT_GT(HostClock::BiosTicks(), ticks + 1100);
}
