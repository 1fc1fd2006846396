/*
 * Drives the host clock in virtual mode, where time moves by explicit advances and sleeps instead
 * of waiting. The clock is static state shared by all tests, so the fixture switches virtual mode
 * on before each one and off after it.
 */
#include "platform/host_clock.h"

#include <gtest/gtest.h>

using platform::DosDateTime;
using platform::HostClock;

class VirtualClock : public ::testing::Test {
 protected:
  void SetUp() override { HostClock::UseVirtual(true); }
  void TearDown() override { HostClock::UseVirtual(false); }
};

TEST_F(VirtualClock, TicksFollowTimeOfDayAndWrapAtMidnight) {
  HostClock::SetVirtual({2026, 12, 31, 23, 59, 59, 0, 4});
  // At about 18.2 ticks a second, 23:59:59 is near tick 1573022; two seconds later the count has
  // restarted and is near 18.
  EXPECT_GT(HostClock::BiosTicks(), 1573000u);
  HostClock::AdvanceMs(2000);
  EXPECT_LT(HostClock::BiosTicks(), 40u);
  DosDateTime now = HostClock::Now();
  EXPECT_EQ(now.year, 2027);
  EXPECT_EQ(now.month, 1);
  EXPECT_EQ(now.day, 1);
  EXPECT_EQ(now.day_of_week, 5);  // a Friday
}

TEST_F(VirtualClock, SleepTakesNoRealTimeAndMovesTheClock) {
  HostClock::SetVirtual({2026, 1, 1, 12, 0, 0, 0, 4});
  auto before = HostClock::MonotonicMs();
  platform::SleepMs(100000);
  EXPECT_GE(HostClock::MonotonicMs() - before, 100000);
  EXPECT_LT(HostClock::MonotonicMs() - before, 100100);
}

TEST_F(VirtualClock, SettingTheClockCanBeRefused) {
  HostClock::SetVirtual({2026, 1, 1, 12, 0, 0, 0, 4});
  HostClock::SetVirtualSetAllowed(false);
  EXPECT_FALSE(HostClock::SetNow({2000, 5, 5, 5, 5, 5, 0, 5}));
  EXPECT_EQ(HostClock::Now().year, 2026);
  // TearDown does not restore this permission, so it is given back here.
  HostClock::SetVirtualSetAllowed(true);
  EXPECT_TRUE(HostClock::SetNow({2000, 5, 5, 5, 5, 5, 0, 5}));
  EXPECT_EQ(HostClock::Now().year, 2000);
}
