// Time-outs and pauses measured on the BIOS day-tick counter (about 18.2065 ticks a
// second, back to 0 at midnight). Timers are plain values owned by the caller; expiry and
// elapsed counts stay right across the midnight reset.
#pragma once

#include <cstdint>

namespace comm {

inline constexpr std::int32_t TicksPerDay = 1573040;  // 1800B0h
// The longest timer: one second (18 ticks) short of a day. A timer of a whole day could
// never expire (after midnight the counter would have to pass its own start value), and
// one just a tick shorter would be expired for a single tick only; with a second to spare
// every polling loop sees it run out, whatever tick it was started on.
inline constexpr std::int32_t kMaxTimerTicks = TicksPerDay - 18;

struct TickTimer {
  std::int32_t StartTick = 0;
  std::int32_t ExpireTick = 0;  // StartTick + ticks, not reduced modulo TicksPerDay
};

// The BIOS counter now (a service point: line work and interrupts run).
std::uint32_t BiosTickCount();

// seconds * 1675 div 92 (1 s -> 18, 10 s -> 182, 60 s -> 1092).
constexpr std::int32_t SecondsToTicks(std::int32_t seconds) { return seconds * 1675 / 92; }

void StartTimer(TickTimer& t, std::int32_t ticks);
bool TimerExpired(const TickTimer& t);
std::int32_t ElapsedTicks(const TickTimer& t);
// Waits that many ticks; returns at once for 0 or less.
void DelayTicks(std::int32_t ticks);
// Waits that many milliseconds; returns at once for 0.
void DelayMs(std::uint16_t ms);
// Measures the delay loop against the tick counter (start-up).
void CalibrateDelay();
std::uint16_t DelayLoopsPerMs();

// Start-up of the module.
void InitTickTimers();

// The expiry and elapsed rules on a given counter value (the functions above read the
// counter once and use these).
bool TimerExpiredAt(const TickTimer& t, std::int32_t now);
std::int32_t ElapsedTicksAt(const TickTimer& t, std::int32_t now);
// The clamp StartTimer applies.
constexpr std::int32_t ClampTimerTicks(std::int32_t ticks) { return ticks > kMaxTimerTicks ? kMaxTimerTicks : ticks; }

}  // namespace comm
