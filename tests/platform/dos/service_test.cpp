#include "platform/dos/service.h"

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

}  // namespace
