// While one of these lives, the program runs on the virtual clock: it starts at the host's
// time, or at `start` when given, and moves only when the program waits idle (by
// `idle_step_ms`; 0 leaves it to the test's AdvanceMs). Its end gives the host clock back,
// with the default idle step.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/dos/host_clock.h"

namespace support {

class VirtualClock {
 public:
  explicit VirtualClock(std::int64_t idle_step_ms = 1, std::optional<platform::DosDateTime> start = {}) {
    platform::HostClock::UseVirtual(true);
    platform::HostClock::SetVirtualIdleStepMs(idle_step_ms);
    if (start) platform::HostClock::SetVirtual(*start);
  }
  ~VirtualClock() {
    platform::HostClock::SetVirtualIdleStepMs(1);
    platform::HostClock::UseVirtual(false);
  }
  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;
};

}  // namespace support
