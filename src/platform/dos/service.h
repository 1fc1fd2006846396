// Service points: the single thread of control passes through here whenever the program
// touches a port, reads the tick counter, polls the keyboard or waits. Device models and
// line backends register pollers that move bytes between the host and the models and
// deliver interrupts; nothing here blocks for long.
#pragma once

#include <cstdint>
#include <functional>

namespace platform {

// A poller returns true when it did some work (so the program is not idle).
using Poller = std::function<bool()>;

int AddPoller(Poller poller);
void RemovePoller(int id);

// Host descriptors an idle wait should wake up for (sockets, ptys, the keyboard).
void AddWakeFd(int fd);
void RemoveWakeFd(int fd);
// A line whose write found the host side full: the next idle wait also ends as soon as
// `fd` takes bytes again, instead of sleeping out its time while the far side drains it.
// For one wait only; a line still full after it asks again.
void WakeWhenWritable(int fd);

// Work to do right before each idle wait sleeps, once the program has gone idle (a line that
// gathers output into larger writes sends what it holds). Hooks must not wait.
int AddWaitHook(std::function<void()> hook);
void RemoveWaitHook(int id);

// A poller that has something due soon (a time-out, a paced byte) asks that the next idle
// wait end within that many milliseconds; idle waits are otherwise allowed to grow.
void WakeWithinMs(int ms);
// The caller did work of its own on this pass (a polling loop that took a received byte),
// so the next service points do not count as idle and do not wait: a loop that is still
// working through its buffer is not held back by the idle waits.
void NoteBusy();
// How many idle waits there have been: a poller that saw nothing on its descriptor need
// not look again until the next wait (which wakes when the descriptor has input).
std::uint64_t IdleWaitCount();
// How many of them a descriptor ended (input, a write wake, a hang-up) rather than time.
std::uint64_t WokenIdleWaitCount();

namespace detail {
extern bool g_pollers_running;  // a poller (or the handler it delivered) is running
}  // namespace detail
void ServicePointOutsidePollers();

// Runs every poller once (not re-entered from inside a poller). After a run of idle
// passes it waits briefly on the wake descriptors so that polling loops cost no CPU.
// Inline: inside an interrupt handler every port access reaches here and does nothing.
inline void ServicePoint() {
  if (!detail::g_pollers_running) ServicePointOutsidePollers();
}
// Waits up to max_ms for a wake descriptor (virtual clock: advances by the idle step
// instead), then runs the pollers. Returns true when a poller did work.
bool IdleWait(int max_ms);

}  // namespace platform
