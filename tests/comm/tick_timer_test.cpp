#include "comm/tick_timer.h"

#include <gtest/gtest.h>

#include "platform/dos/host_clock.h"
#include "support/virtual_clock.h"

namespace comm {
namespace {

TEST(TickTimer, SecondsToTicksTruncates) {
  struct Case {
    std::int32_t Seconds, Ticks;
  } cases[] = {{0, 0}, {1, 18}, {5, 91}, {10, 182}, {60, 1092}};
  for (const auto& c : cases) EXPECT_EQ(SecondsToTicks(c.Seconds), c.Ticks) << c.Seconds;
}

// The expiry rule on explicit counter values, across midnight.
TEST(TickTimer, ExpiryAndElapsedAcrossMidnight) {
  TickTimer t{1573000, 1573100};
  struct Case {
    std::int32_t Now;
    bool Expired;
    std::int32_t Elapsed;
  } cases[] = {
      {1573000, false, 0}, {1573039, false, 39}, {0, false, 40},   {50, false, 90},
      {60, false, 100},    {61, true, 101},      {100, true, 140},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TimerExpiredAt(t, c.Now), c.Expired) << c.Now;
    EXPECT_EQ(ElapsedTicksAt(t, c.Now), c.Elapsed) << c.Now;
  }
  TickTimer zero{500, 500};
  EXPECT_FALSE(TimerExpiredAt(zero, 500));
  EXPECT_TRUE(TimerExpiredAt(zero, 501));
}

class TickTimerClock : public ::testing::Test {
 protected:
  static void At(int h, int m, int s, int hundredths = 0) {
    platform::HostClock::SetVirtual({2026, 6, 1, h, m, s, hundredths, 1});
  }
  support::VirtualClock clock_{0};  // last: on once the other members are made, off before they go
};

TEST_F(TickTimerClock, OverlongTimerIsClampedBelowADay) {
  At(12, 0, 0);
  TickTimer t;
  StartTimer(t, 2000000);
  EXPECT_EQ(t.ExpireTick - t.StartTick, kMaxTimerTicks);
  EXPECT_LT(kMaxTimerTicks, TicksPerDay);
}

// A clamped timer must run out about a day later, whatever tick it started on, and stay
// out for long enough that a polling loop sees it.
TEST_F(TickTimerClock, ClampedTimerExpiresAfterMidnight) {
  struct Case {
    int H, M, S;
  } starts[] = {{0, 0, 0}, {0, 0, 1}, {12, 0, 0}, {23, 59, 59}};
  for (const auto& c : starts) {
    At(c.H, c.M, c.S);
    TickTimer t;
    StartTimer(t, TicksPerDay + 5);
    platform::HostClock::AdvanceMs(86400000 - 3000);  // a day less 3 s: still running
    EXPECT_FALSE(TimerExpired(t)) << c.H << ":" << c.M << ":" << c.S;
    platform::HostClock::AdvanceMs(2500);  // a day less 0.5 s: run out
    EXPECT_TRUE(TimerExpired(t)) << c.H << ":" << c.M << ":" << c.S;
  }
}

TEST_F(TickTimerClock, ShortTimerAcrossMidnight) {
  At(23, 59, 59, 50);
  TickTimer t;
  StartTimer(t, 18);  // about a second
  platform::HostClock::AdvanceMs(800);
  EXPECT_FALSE(TimerExpired(t));
  EXPECT_LT(BiosTickCount(), 20u);      // past midnight now
  platform::HostClock::AdvanceMs(500);  // the host day ends a few ticks short of a full count
  EXPECT_TRUE(TimerExpired(t));
  EXPECT_GE(ElapsedTicks(t), 19);
}

TEST_F(TickTimerClock, DelaysWaitTheirTimeAndReturnAtOnceForNothing) {
  platform::HostClock::SetVirtualIdleStepMs(1);
  At(10, 0, 0);
  auto before = platform::HostClock::MonotonicMs();
  DelayTicks(0);
  DelayTicks(-5);
  DelayMs(0);
  EXPECT_EQ(platform::HostClock::MonotonicMs(), before);
  DelayTicks(18);
  auto after_ticks = platform::HostClock::MonotonicMs();
  EXPECT_GE(after_ticks - before, 950);
  EXPECT_LT(after_ticks - before, 1100);
  DelayMs(300);
  EXPECT_EQ(platform::HostClock::MonotonicMs() - after_ticks, 300);
}

}  // namespace
}  // namespace comm
