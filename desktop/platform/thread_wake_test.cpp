#include "desktop/platform/thread_wake.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

#include "desktop/testing/wait_until.h"

namespace vk {
namespace {

// Values handed from other threads beside the wake, as the app model hands its assessment:
// each wake reaches the event loop on this thread, and what was written before it is there.
TEST(ThreadWake, WakesFromOtherThreadsArriveOnTheMainThreadWithTheirData) {
  ThreadWake wake;
  ASSERT_TRUE(wake.ok());
  std::mutex mu;
  std::vector<int> left;
  std::vector<int> seen;
  QObject::connect(&wake, &ThreadWake::woken, [&] {
    EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
    std::lock_guard lock(mu);
    seen.insert(seen.end(), left.begin(), left.end());
    left.clear();
  });
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < 4; ++i) {
      threads.emplace_back([&, i] {
        {
          std::lock_guard lock(mu);
          left.push_back(i);
        }
        wake.wake();
      });
    }
  }
  EXPECT_TRUE(seen.empty()) << "delivered outside the event loop";
  waitUntil([&] { return seen.size() >= 4; });
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3}));
}

}  // namespace
}  // namespace vk
