/*
 * Checks that Wait returns once four threads have called Done, and that a Done without an Add
 * aborts.
 */
#include "node/base/wait_group.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace base {
namespace {

TEST(WaitGroupTest, WaitReturnsWhenAllTasksAreDone) {
  WaitGroup wg;
  wg.Wait();  // nothing counted: returns at once
  std::atomic<int> finished{0};
  std::vector<std::thread> tasks;
  // Added before the threads start, so Wait cannot see zero early.
  wg.Add(4);
  for (int i = 0; i < 4; ++i) {
    tasks.emplace_back([&] {
      ++finished;
      wg.Done();
    });
  }
  wg.Wait();
  EXPECT_EQ(finished, 4);
  for (auto& t : tasks) t.join();
}

TEST(WaitGroupDeathTest, MoreDoneThanAddedAborts) {
  EXPECT_DEATH(
      {
        WaitGroup wg;
        wg.Done();
      },
      "");
}

}  // namespace
}  // namespace base
