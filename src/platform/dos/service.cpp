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
  int Id = 0;
  Poller Poll;
  bool Removed = false;
};

struct Registry {
  // Entries stay where they are while the pollers run (a poller may add or remove
  // pollers): removal only marks them, and they are erased once the run is over.
  std::vector<std::unique_ptr<Entry>> Pollers;
  bool AnyRemoved = false;
  std::vector<int> Fds;
  std::vector<std::pair<int, std::function<void()>>> WaitHooks;
  // Asked for the next idle wait only, so one left by a line that has since closed costs
  // at most one early wake-up.
  std::vector<int> WriteFds;
  int NextId = 1;
  int IdlePasses = 0;
  int IdleWaits = 0;         // idle waits in a row with no poller doing work
  int WakeWithin = 1 << 30;  // asked by a poller for the next idle wait
  std::vector<pollfd> Pfds;  // kept between waits (no allocation per wait)
  std::uint64_t Waits = 0;
  std::uint64_t Woken = 0;
};

Registry& R() {
  static Registry r;
  return r;
}

void EraseRemoved(Registry& r) {
  r.AnyRemoved = false;
  auto& v = r.Pollers;
  v.erase(std::remove_if(v.begin(), v.end(), [](const auto& e) { return e->Removed; }), v.end());
}

bool RunPollers() {
  Registry& r = R();
  if (detail::g_pollers_running) return false;
  detail::g_pollers_running = true;
  bool busy = false;
  // Index loop over stable entries: the vector may grow while a poller runs.
  for (std::size_t i = 0; i < r.Pollers.size(); ++i) {
    Entry* e = r.Pollers[i].get();
    if (!e->Removed && e->Poll && e->Poll()) busy = true;
  }
  detail::g_pollers_running = false;
  if (r.AnyRemoved) EraseRemoved(r);
  if (busy) r.IdleWaits = 0;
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
  e->Id = r.NextId;
  e->Poll = std::move(poller);
  r.Pollers.push_back(std::move(e));
  return r.NextId++;
}

void RemovePoller(int id) {
  Registry& r = R();
  for (auto& e : r.Pollers) {
    if (e->Id == id) {
      e->Removed = true;
      r.AnyRemoved = true;
    }
  }
  if (!detail::g_pollers_running) EraseRemoved(r);
}

int AddWaitHook(std::function<void()> hook) {
  Registry& r = R();
  r.WaitHooks.emplace_back(r.NextId, std::move(hook));
  return r.NextId++;
}

void RemoveWaitHook(int id) {
  auto& v = R().WaitHooks;
  v.erase(std::remove_if(v.begin(), v.end(), [id](const auto& h) { return h.first == id; }), v.end());
}

void AddWakeFd(int fd) {
  auto& v = R().Fds;
  if (std::find(v.begin(), v.end(), fd) == v.end()) v.push_back(fd);
}

void RemoveWakeFd(int fd) {
  auto& v = R().Fds;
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
  for (std::size_t i = 0; i < r.WaitHooks.size(); ++i) r.WaitHooks[i].second();
  ++r.Waits;
  r.Pfds.clear();
  for (int fd : r.Fds) r.Pfds.push_back({fd, POLLIN, 0});
  for (int fd : r.WriteFds) {
    auto it = std::find_if(r.Pfds.begin(), r.Pfds.end(), [fd](const pollfd& p) { return p.fd == fd; });
    if (it != r.Pfds.end()) {
      it->events |= POLLOUT;
    } else {
      r.Pfds.push_back({fd, POLLOUT, 0});
    }
  }
  r.WriteFds.clear();
  if ((!r.Pfds.empty() || max_ms > 0) && ::poll(r.Pfds.data(), r.Pfds.size(), max_ms) > 0) ++r.Woken;
  return RunPollers();
}

void ServicePointOutsidePollers() {
  Registry& r = R();
  if (RunPollers()) {
    r.IdlePasses = 0;
    return;
  }
  if (++r.IdlePasses >= kIdlePassesBeforeWait) {
    r.IdlePasses = 0;
    // The virtual clock keeps its fixed step per idle wait (tests count on it).
    int ms = HostClock::IsVirtual() || r.IdleWaits < kShortIdleWaits ? 1 : kLongIdleWaitMs;
    ms = std::min(ms, r.WakeWithin);
    r.WakeWithin = 1 << 30;
    ++r.IdleWaits;
    IdleWait(ms);
  }
}

std::uint64_t IdleWaitCount() { return R().Waits; }
std::uint64_t WokenIdleWaitCount() { return R().Woken; }

void NoteBusy() {
  Registry& r = R();
  r.IdlePasses = 0;
  r.IdleWaits = 0;
}

void WakeWhenWritable(int fd) {
  auto& v = R().WriteFds;
  if (fd >= 0 && std::find(v.begin(), v.end(), fd) == v.end()) v.push_back(fd);
}

void WakeWithinMs(int ms) {
  Registry& r = R();
  r.WakeWithin = std::min(r.WakeWithin, std::max(ms, 1));
}

}  // namespace platform
