// What the transfer engines take from the serial layer: the shared result code, tick
// timers and the check-value tables. Until the serial layer's own headers are in the tree
// these small stand-ins keep the engines buildable; once they are, they are used instead.
#pragma once

#include <cstdint>

#include "platform/host_clock.h"

#if __has_include("comm/comm_error.h")
#include "comm/comm_error.h"
#else
inline std::uint16_t CommError = 0;
#endif

namespace xfer {

inline constexpr std::int32_t kTicksPerDay = platform::kTicksPerDay;

// A start and an expiry in BIOS ticks, safe across midnight.
struct TickTimer {
  std::int32_t start = 0;
  std::int32_t expiry = 0;
};

inline std::int32_t NowTicks() { return static_cast<std::int32_t>(platform::HostClock::BiosTicks()); }

inline void StartTimer(TickTimer& t, std::int32_t ticks) {
  t.start = NowTicks();
  t.expiry = t.start + ticks;
}

inline std::int32_t ElapsedTicks(const TickTimer& t) {
  std::int32_t now = NowTicks();
  if (now < t.start) now += kTicksPerDay;  // the counter wrapped at midnight
  return now - t.start;
}

inline bool TimerExpired(const TickTimer& t) { return ElapsedTicks(t) >= t.expiry - t.start; }

// CRC-16/XMODEM step in the augmented form (feed two zero bytes after the data).
std::uint16_t Crc16Step(std::uint8_t byte, std::uint16_t crc);
// Reflected CRC-32 (polynomial EDB88320h) table.
const std::uint32_t* Crc32Tab();

}  // namespace xfer
