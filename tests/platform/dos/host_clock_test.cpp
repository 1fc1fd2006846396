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

// A step of the host's clock (set by hand or by a time service, a change to summer time, a
// virtual machine set right after a pause) moves the program's date and time with it, but
// not the tick counter: running time-outs, and a transfer's time and the rate shown from
// it, are measured on the counter, and would all take in the step.
TEST_F(VirtualClock, HostClockStepsMoveTheDateButNotTheTicks) {
  for (const std::int64_t step : {3600000LL, -3600000LL, 24000LL}) {
    SCOPED_TRACE(step);
    HostClock::SetVirtual({2026, 3, 29, 1, 59, 0, 0, 0});
    const std::uint32_t start = HostClock::BiosTicks();
    HostClock::AdvanceMs(10000);
    HostClock::StepVirtualHostClock(step);
    HostClock::AdvanceMs(10000);
    EXPECT_NEAR(static_cast<double>(HostClock::BiosTicks() - start), 20 * 18.2065, 1.0);
    const DosDateTime now = HostClock::Now();
    EXPECT_EQ(now.Hour * 3600 + now.Minute * 60 + now.Second, 7160 + step / 1000);
  }
}
