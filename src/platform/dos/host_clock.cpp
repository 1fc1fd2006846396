#include "platform/dos/host_clock.h"

#include <sys/time.h>

#include <chrono>
#include <ctime>

#include "platform/dos/civil_date.h"
#include "platform/dos/service.h"

namespace platform {
namespace {

struct VirtualState {
  bool On = false;
  std::int64_t LocalMs = 0;  // local wall time, ms since 1970-01-01 00:00 local
  std::int64_t IdleStep = 1;
  std::int64_t HostStepMs = 0;  // how far the host's clock has been set since
};

VirtualState& V() {
  static VirtualState v;
  return v;
}

DosDateTime FromLocalMs(std::int64_t ms) {
  std::int64_t days = ms / 86400000;
  std::int64_t rem = ms % 86400000;
  if (rem < 0) {
    rem += 86400000;
    --days;
  }
  DosDateTime t;
  CivilFromDays(days, t.Year, t.Month, t.Day);
  t.Hour = static_cast<int>(rem / 3600000);
  t.Minute = static_cast<int>(rem / 60000 % 60);
  t.Second = static_cast<int>(rem / 1000 % 60);
  t.Hundredths = static_cast<int>(rem % 1000 / 10);
  t.DayOfWeek = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  return t;
}

std::int64_t ToLocalMs(const DosDateTime& t) {
  return DaysFromCivil(t.Year, t.Month, t.Day) * 86400000 + t.Hour * 3600000LL + t.Minute * 60000LL +
         t.Second * 1000LL + t.Hundredths * 10LL;
}

std::int64_t RealLocalMs() {
  timeval tv{};
  ::gettimeofday(&tv, nullptr);
  // The zone offset is looked up once per second: the tick counter is read often, and
  // the zone lookup is most of its cost.
  static std::time_t offset_for = -1;
  static long offset = 0;
  const std::time_t secs = tv.tv_sec;
  if (secs != offset_for) {
    std::tm lt{};
    ::localtime_r(&secs, &lt);
    offset = lt.tm_gmtoff;
    offset_for = secs;
  }
  return (static_cast<std::int64_t>(secs) + offset) * 1000 + tv.tv_usec / 1000;
}

std::int64_t LocalMs() { return V().On ? V().LocalMs + V().HostStepMs : RealLocalMs(); }

// The tick counter counts on the monotonic clock from the local time of day it was first
// read at. Read from the time of day itself, a step of the host's clock (setting it, a
// change to summer time, a virtual machine resumed and set right) jumped the counter: every
// running time-out expired at once and a transfer's time, and the rate shown from it, took
// in the step.
struct TickBase {
  bool Set = false;
  std::int64_t LocalMinusMonotonic = 0;
};
TickBase tick_base;

// What the program's date and time is ahead of the host's local time.
std::int64_t program_offset_ms = 0;

// The time of day the tick counter stands at, in ms.
std::int64_t TickDayMs() {
  if (!tick_base.Set) tick_base = {true, LocalMs() - HostClock::MonotonicMs()};
  std::int64_t ms = (tick_base.LocalMinusMonotonic + HostClock::MonotonicMs()) % 86400000;
  return ms < 0 ? ms + 86400000 : ms;
}

}  // namespace

std::uint32_t HostClock::BiosTicks() {
  ServicePoint();
  const std::int64_t ms = TickDayMs();
  // The day's ticks are spread evenly over the day (18.2065 a second, within 3 ppm of
  // 1675/92): at the plain rate the counter would reach the wrap 0.19 s before midnight
  // and stand still there, which stretched every time-out that crossed midnight.
  return static_cast<std::uint32_t>(ms * kTicksPerDay / 86400000);
}

std::int64_t HostClock::MsUntilTicks(std::int64_t ahead) {
  const std::int64_t ms = TickDayMs();
  const std::int64_t target = ms * kTicksPerDay / 86400000 + ahead;
  // The first millisecond BiosTicks maps to the target tick.
  return (target * 86400000 + kTicksPerDay - 1) / kTicksPerDay - ms;
}

std::int64_t HostClock::MonotonicMs() {
  if (V().On) return V().LocalMs;
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

DosDateTime HostClock::Now() { return FromLocalMs(LocalMs() + program_offset_ms); }

void HostClock::SetNow(const DosDateTime& when) { program_offset_ms = ToLocalMs(when) - LocalMs(); }

void HostClock::UseVirtual(bool on) {
  if (on && !V().On) V().LocalMs = RealLocalMs();
  V().On = on;
  V().HostStepMs = 0;
  program_offset_ms = 0;
  tick_base.Set = false;
}
bool HostClock::IsVirtual() { return V().On; }
void HostClock::SetVirtual(const DosDateTime& when) {
  V().LocalMs = ToLocalMs(when);
  V().HostStepMs = 0;
  program_offset_ms = 0;
  tick_base.Set = false;
}
void HostClock::StepVirtualHostClock(std::int64_t ms) {
  if (V().On) V().HostStepMs += ms;
}
void HostClock::AdvanceMs(std::int64_t ms) {
  if (V().On && ms > 0) V().LocalMs += ms;
}
void HostClock::SetVirtualIdleStepMs(std::int64_t ms) { V().IdleStep = ms < 0 ? 0 : ms; }
std::int64_t HostClock::VirtualIdleStepMs() { return V().IdleStep; }

void SleepMs(std::uint32_t ms) {
  if (ms == 0) return;
  const std::int64_t end = HostClock::MonotonicMs() + ms;
  if (HostClock::IsVirtual()) {
    // Time moves by exactly the requested amount, with the pollers run along the way.
    while (HostClock::MonotonicMs() < end) {
      std::int64_t left = end - HostClock::MonotonicMs();
      HostClock::AdvanceMs(left < 10 ? left : 10);
      ServicePoint();
    }
    return;
  }
  for (;;) {
    std::int64_t left = end - HostClock::MonotonicMs();
    if (left <= 0) break;
    IdleWait(static_cast<int>(left < 5 ? left : 5));
  }
}

}  // namespace platform
