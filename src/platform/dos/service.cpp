#include "platform/dos/service.h"

#include <poll.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "platform/dos/host_clock.h"

namespace platform {

namespace detail {
bool g_pollers_running = false;
}  // namespace detail

namespace {

struct Entry {
  int id = 0;
  Poller poll;
  bool removed = false;
};

struct Registry {
  // Entries stay where they are while the pollers run (a poller may add or remove
  // pollers): removal only marks them, and they are erased once the run is over.
  std::vector<std::unique_ptr<Entry>> pollers;
  bool any_removed = false;
  std::vector<int> fds;
  std::vector<std::pair<int, std::function<void()>>> wait_hooks;
  // Asked for the next idle wait only, so one left by a line that has since closed costs
  // at most one early wake-up.
  std::vector<int> write_fds;
  int next_id = 1;
  int idle_passes = 0;
  int idle_waits = 0;         // idle waits in a row with no poller doing work
  int wake_within = 1 << 30;  // asked by a poller for the next idle wait
  std::vector<pollfd> pfds;   // kept between waits (no allocation per wait)
  std::uint64_t waits = 0;
  std::uint64_t woken = 0;
};

Registry& R() {
  static Registry r;
  return r;
}

void EraseRemoved(Registry& r) {
  r.any_removed = false;
  auto& v = r.pollers;
  v.erase(std::remove_if(v.begin(), v.end(), [](const auto& e) { return e->removed; }), v.end());
}

bool RunPollers() {
  Registry& r = R();
  if (detail::g_pollers_running) return false;
  detail::g_pollers_running = true;
  bool busy = false;
  // Index loop over stable entries: the vector may grow while a poller runs.
  for (std::size_t i = 0; i < r.pollers.size(); ++i) {
    Entry* e = r.pollers[i].get();
    if (!e->removed && e->poll && e->poll()) busy = true;
  }
  detail::g_pollers_running = false;
  if (r.any_removed) EraseRemoved(r);
  if (busy) r.idle_waits = 0;
  return busy;
}

constexpr int kIdlePassesBeforeWait = 8;
// Idle waits are 1 ms at first (a program that has just gone quiet often waits for a
// clock); after this many in a row they grow to kLongIdleWaitMs, which costs a tenth of
// the wake-ups. Every host source is in the poll set, so a byte or a key still ends the
// wait at once; a poller that needs a look sooner asks with WakeWithinMs.
constexpr int kShortIdleWaits = 50;
constexpr int kLongIdleWaitMs = 10;

}  // namespace

int AddPoller(Poller poller) {
  Registry& r = R();
  auto e = std::make_unique<Entry>();
  e->id = r.next_id;
  e->poll = std::move(poller);
  r.pollers.push_back(std::move(e));
  return r.next_id++;
}

void RemovePoller(int id) {
  Registry& r = R();
  for (auto& e : r.pollers) {
    if (e->id == id) {
      e->removed = true;
      r.any_removed = true;
    }
  }
  if (!detail::g_pollers_running) EraseRemoved(r);
}

int AddWaitHook(std::function<void()> hook) {
  Registry& r = R();
  r.wait_hooks.emplace_back(r.next_id, std::move(hook));
  return r.next_id++;
}

void RemoveWaitHook(int id) {
  auto& v = R().wait_hooks;
  v.erase(std::remove_if(v.begin(), v.end(), [id](const auto& h) { return h.first == id; }), v.end());
}

void AddWakeFd(int fd) {
  auto& v = R().fds;
  if (std::find(v.begin(), v.end(), fd) == v.end()) v.push_back(fd);
}

void RemoveWakeFd(int fd) {
  auto& v = R().fds;
  v.erase(std::remove(v.begin(), v.end(), fd), v.end());
}

bool IdleWait(int max_ms) {
  Registry& r = R();
  if (detail::g_pollers_running) return false;
  if (HostClock::IsVirtual()) {
    HostClock::AdvanceMs(std::min<std::int64_t>(HostClock::VirtualIdleStepMs(), max_ms));
    max_ms = 0;
  }
  // Before the descriptors are gathered: a hook's write may ask for a write wake, or its
  // line may close.
  for (std::size_t i = 0; i < r.wait_hooks.size(); ++i) r.wait_hooks[i].second();
  ++r.waits;
  r.pfds.clear();
  for (int fd : r.fds) r.pfds.push_back({fd, POLLIN, 0});
  for (int fd : r.write_fds) {
    auto it = std::find_if(r.pfds.begin(), r.pfds.end(), [fd](const pollfd& p) { return p.fd == fd; });
    if (it != r.pfds.end()) {
      it->events |= POLLOUT;
    } else {
      r.pfds.push_back({fd, POLLOUT, 0});
    }
  }
  r.write_fds.clear();
  if ((!r.pfds.empty() || max_ms > 0) && ::poll(r.pfds.data(), r.pfds.size(), max_ms) > 0) ++r.woken;
  return RunPollers();
}

void ServicePointOutsidePollers() {
  Registry& r = R();
  if (RunPollers()) {
    r.idle_passes = 0;
    return;
  }
  if (++r.idle_passes >= kIdlePassesBeforeWait) {
    r.idle_passes = 0;
    // The virtual clock keeps its fixed step per idle wait (tests count on it).
    int ms = HostClock::IsVirtual() || r.idle_waits < kShortIdleWaits ? 1 : kLongIdleWaitMs;
    ms = std::min(ms, r.wake_within);
    r.wake_within = 1 << 30;
    ++r.idle_waits;
    IdleWait(ms);
  }
}

std::uint64_t IdleWaitCount() { return R().waits; }
std::uint64_t WokenIdleWaitCount() { return R().woken; }

void NoteBusy() {
  Registry& r = R();
  r.idle_passes = 0;
  r.idle_waits = 0;
}

void WakeWhenWritable(int fd) {
  auto& v = R().write_fds;
  if (fd >= 0 && std::find(v.begin(), v.end(), fd) == v.end()) v.push_back(fd);
}

void WakeWithinMs(int ms) {
  Registry& r = R();
  r.wake_within = std::min(r.wake_within, std::max(ms, 1));
}

}  // namespace platform
