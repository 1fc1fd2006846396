#include "comm/tick_timer.h"

#include "platform/dos/host_clock.h"
#include "platform/dos/service.h"

namespace comm {
namespace {

// The host has no stable busy loop to count, so a "loop" is one millisecond of the
// platform's wait, which keeps serving the line and costs no CPU.
std::uint16_t g_loops_per_ms = 1;

}  // namespace

std::uint32_t BiosTickCount() { return platform::HostClock::BiosTicks(); }

bool TimerExpiredAt(const TickTimer& t, std::int32_t now) {
  if (now > t.ExpireTick) return true;
  if (now < t.StartTick) return now + TicksPerDay > t.ExpireTick;
  return false;
}

std::int32_t ElapsedTicksAt(const TickTimer& t, std::int32_t now) {
  if (now >= t.StartTick) return now - t.StartTick;
  return (TicksPerDay - t.StartTick) + now;
}

void StartTimer(TickTimer& t, std::int32_t ticks) {
  ticks = ClampTimerTicks(ticks);
  t.StartTick = static_cast<std::int32_t>(BiosTickCount());
  t.ExpireTick = t.StartTick + ticks;
}

bool TimerExpired(const TickTimer& t) {
  const auto now = static_cast<std::int32_t>(BiosTickCount());
  if (TimerExpiredAt(t, now)) return true;
  // The caller goes on waiting, and an idle program's waits grow to several milliseconds:
  // within the timer's last tick the next wait is asked to end when the timer runs out, so
  // that a pause or a time-out is not stretched by the wait it falls in.
  const std::int32_t ahead = t.ExpireTick + 1 - (t.StartTick + ElapsedTicksAt(t, now));
  if (ahead <= 1) platform::WakeWithinMs(static_cast<int>(platform::HostClock::MsUntilTicks(ahead)));
  return false;
}

std::int32_t ElapsedTicks(const TickTimer& t) { return ElapsedTicksAt(t, static_cast<std::int32_t>(BiosTickCount())); }

void DelayTicks(std::int32_t ticks) {
  if (ticks <= 0) return;
  TickTimer t;
  StartTimer(t, ticks);
  // Each read of the counter is a service point, which waits briefly once idle: no spin.
  while (!TimerExpired(t)) {
  }
}

void DelayMs(std::uint16_t ms) {
  if (ms == 0) return;
  platform::SleepMs(static_cast<std::uint32_t>(ms) * g_loops_per_ms);
}

void CalibrateDelay() { g_loops_per_ms = 1; }

std::uint16_t DelayLoopsPerMs() { return g_loops_per_ms; }

void InitTickTimers() { CalibrateDelay(); }

}  // namespace comm
