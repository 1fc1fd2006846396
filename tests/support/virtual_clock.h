// While one of these lives, the program runs on the virtual clock: it starts at the host's
// time, or at `start` when given, and moves only when the program waits idle (by
// `idle_step_ms`; 0 leaves it to the test's AdvanceMs). Its end gives the host clock back,
// with the default idle step. It also starts the service points' idle count afresh: when
// virtual time moves depends on that count, and it would otherwise carry over from
// whatever test ran before in the same process.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/dos/host_clock.h"
#include "platform/dos/service.h"

namespace support {

class VirtualClock {
 public:
  explicit VirtualClock(std::int64_t idle_step_ms = 1, std::optional<platform::DosDateTime> start = {}) {
    platform::HostClock::UseVirtual(true);
    platform::HostClock::SetVirtualIdleStepMs(idle_step_ms);
    if (start) platform::HostClock::SetVirtual(*start);
    platform::NoteBusy();
  }
  ~VirtualClock() {
    platform::HostClock::SetVirtualIdleStepMs(1);
    platform::HostClock::UseVirtual(false);
  }
  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;
};

}  // namespace support
