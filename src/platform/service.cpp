/*
 * Runs the registered pollers once per service point and lets the process sleep in poll() when
 * passes keep finding nothing to do. One registry holds the pollers, the wake descriptors and the
 * flag that stops a poller from starting a nested pass. ServicePoint counts idle passes and hands
 * over to IdleWait, which waits and then runs a pass itself.
 */
#include "platform/service.h"

#include <poll.h>

#include <algorithm>
#include <vector>

#include "platform/host_clock.h"

namespace platform {
namespace {

struct Registry {
  std::vector<std::pair<int, Poller>> pollers;
  std::vector<int> fds;
  int next_id = 1;
  bool inside = false;
  int idle_passes = 0;
};

Registry& R() {
  static Registry r;
  return r;
}

bool RunPollers() {
  Registry& r = R();
  if (r.inside) return false;
  r.inside = true;
  bool busy = false;
  // Index loop: a poller may add or remove pollers while it runs.
  for (std::size_t i = 0; i < r.pollers.size(); ++i) {
    // Called through a copy, since a poller that adds or removes one can move or destroy the
    // stored function.
    Poller p = r.pollers[i].second;
    if (p && p()) busy = true;
  }
  r.inside = false;
  return busy;
}

constexpr int kIdlePassesBeforeWait = 8;

}  // namespace

int AddPoller(Poller poller) {
  Registry& r = R();
  r.pollers.emplace_back(r.next_id, std::move(poller));
  return r.next_id++;
}

void RemovePoller(int id) {
  auto& v = R().pollers;
  v.erase(std::remove_if(v.begin(), v.end(), [id](const auto& e) { return e.first == id; }), v.end());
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
  if (r.inside) return false;
  if (HostClock::IsVirtual()) {
    HostClock::AdvanceMs(std::min<std::int64_t>(HostClock::VirtualIdleStepMs(), max_ms));
    max_ms = 0;
  }
  std::vector<pollfd> pfds;
  pfds.reserve(r.fds.size());
  for (int fd : r.fds) pfds.push_back({fd, POLLIN, 0});
  if (!pfds.empty() || max_ms > 0) ::poll(pfds.data(), pfds.size(), max_ms);
  return RunPollers();
}

void ServicePoint() {
  Registry& r = R();
  if (r.inside) return;
  if (RunPollers()) {
    r.idle_passes = 0;
    return;
  }
  // The eighth idle pass in a row waits up to 1 ms; a busy one restarts the count.
  if (++r.idle_passes >= kIdlePassesBeforeWait) {
    r.idle_passes = 0;
    IdleWait(1);
  }
}

}  // namespace platform
