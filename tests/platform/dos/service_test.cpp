#include "platform/dos/service.h"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/dos/host_clock.h"
#include "support/virtual_clock.h"

namespace {

// Pollers that add and remove pollers (themselves included) while the pollers run: a
// removed poller does not run again, the one running is not destroyed under itself, and
// one added during a run takes part from then on.
TEST(ServicePoints, PollersAddedAndRemovedWhileTheyRun) {
  support::VirtualClock clock;
  std::vector<char> ran;
  int self = 0, other = 0, added = 0;
  auto guard = std::make_shared<int>(0);  // captured: destroyed with the poller
  std::weak_ptr<int> alive = guard;
  self = platform::AddPoller([&, guard] {
    ran.push_back('s');
    platform::RemovePoller(self);
    platform::RemovePoller(other);
    added = platform::AddPoller([&] {
      ran.push_back('a');
      return false;
    });
    EXPECT_FALSE(alive.expired());  // still in use while it runs
    return false;
  });
  guard.reset();
  other = platform::AddPoller([&] {
    ran.push_back('o');
    return false;
  });
  platform::ServicePoint();
  EXPECT_TRUE(alive.expired());  // erased once the run was over
  platform::ServicePoint();
  platform::RemovePoller(added);
  platform::ServicePoint();
  EXPECT_EQ(std::string(ran.begin(), ran.end()), "saa");
}

// A line whose write found the host side full asks for a wake when it takes bytes again.
// The wake ends the next idle wait once the descriptor is writable, also for a descriptor
// already waited on for input, and only that wait: one left armed would end every later
// wait at once and the program would spin. (On the virtual clock the waits do not sleep;
// what counts is whether the descriptor ended them.)
TEST(ServicePoints, WriteWakeEndsOnlyTheNextIdleWaitOnceTheLineTakesBytes) {
  support::VirtualClock clock;
  int s[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, s), 0);
  std::vector<char> buf(1 << 16);
  while (::write(s[0], buf.data(), buf.size()) > 0) {
  }
  platform::AddWakeFd(s[0]);  // the line's input side, with nothing to read
  const auto woken = [] { return platform::WokenIdleWaitCount(); };
  const auto before = woken();
  platform::WakeWhenWritable(s[0]);
  platform::IdleWait(1);
  EXPECT_EQ(woken(), before) << "still full";
  while (::read(s[1], buf.data(), buf.size()) > 0) {
  }
  platform::IdleWait(1);
  EXPECT_EQ(woken(), before) << "writable, but the wake was for one wait and not asked again";
  platform::WakeWhenWritable(s[0]);
  platform::IdleWait(1);
  EXPECT_EQ(woken(), before + 1) << "asked, and writable";
  platform::IdleWait(1);
  EXPECT_EQ(woken(), before + 1) << "not asked again";
  platform::RemoveWakeFd(s[0]);
  ::close(s[0]);
  ::close(s[1]);
}

}  // namespace
