// The PC's clocks on the host: the BIOS day-tick counter, the DOS date and time, and
// millisecond waits. Tests switch to a virtual clock that only moves when told to, or
// by a small step whenever the program waits with nothing to do.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr std::int32_t kTicksPerDay = 1573040;  // 1800B0h, the BIOS midnight wrap

struct DosDateTime {
  int Year = 1980;  // 1980..2099
  int Month = 1;    // 1..12
  int Day = 1;      // 1..31
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int Hundredths = 0;
  int DayOfWeek = 2;  // 0 = Sunday
};

class HostClock {
 public:
  // The BIOS tick count of the local time of day (about 18.2065 per second, 0 at
  // midnight), counted on since it was first read: a later step of the host's clock does
  // not move it. Reading it is a service point: pending line work and interrupts run first.
  static std::uint32_t BiosTicks();
  // Milliseconds on a monotonic scale (virtual milliseconds under the virtual clock).
  // Not a service point: safe to call from device models and backends.
  static std::int64_t MonotonicMs();
  // Milliseconds from now until the tick counter has moved `ahead` ticks on (it keeps the
  // same grid across midnight). Not a service point.
  static std::int64_t MsUntilTicks(std::int64_t ahead);
  // The program's date and time: the host's local time plus the offset SetNow leaves.
  static DosDateTime Now();
  // Sets the program's own date and time. The host's clock is never touched (the time
  // comes from a BBS, which must not be able to move the machine's clock): the difference
  // to the host's local time is kept and everything the program shows or stamps follows
  // it. The tick counter stays on the host's time, so running time-outs are not moved.
  static void SetNow(const DosDateTime& when);

  // --- virtual clock, for tests ---
  static void UseVirtual(bool on);
  static bool IsVirtual();
  // Places the virtual clock at a local date and time (the program's offset is cleared).
  static void SetVirtual(const DosDateTime& when);
  // Moves the virtual clock forward.
  static void AdvanceMs(std::int64_t ms);
  // Sets the virtual host's clock that far ahead (or back) with no time passing, as the
  // host's clock being set or a change to summer time does.
  static void StepVirtualHostClock(std::int64_t ms);
  // How far the virtual clock moves each time the program waits idle (default 1 ms);
  // 0 freezes it, so that only AdvanceMs moves time.
  static void SetVirtualIdleStepMs(std::int64_t ms);
  static std::int64_t VirtualIdleStepMs();
};

// Waits about that many milliseconds while line work and interrupts go on being served.
void SleepMs(std::uint32_t ms);

}  // namespace platform
