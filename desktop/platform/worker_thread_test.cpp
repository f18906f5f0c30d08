// The one way work goes to a thread: jobs run off the main thread one at a time, their
// deliveries come back on the main thread in order, and the quit drops what has not begun.
#include "desktop/platform/worker_thread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "desktop/testing/wait_until.h"

namespace vk {
namespace {

// A gate a job waits at, on the worker, until the test opens it.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(m_mutex);
    ++m_waiting;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_open; });
  }
  bool awaitWaiting() {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(5), [&] { return m_waiting > 0; });
  }
  void open() {
    std::lock_guard lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_waiting = 0;
  bool m_open = false;
};

TEST(WorkerThread, JobsRunOffTheMainThreadAndDeliverOnItInOrder) {
  WorkerThread worker;
  const QThread* main = QThread::currentThread();
  std::vector<int> delivered;
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(worker.post([&, i](std::stop_token) -> WorkerThread::Delivery {
      EXPECT_NE(QThread::currentThread(), main);
      const int squared = i * i;  // made on the worker, carried by value
      return [&, squared] {
        EXPECT_EQ(QThread::currentThread(), main);
        delivered.push_back(squared);
      };
    }));
  }
  EXPECT_EQ(worker.pending(), 20u);
  EXPECT_TRUE(delivered.empty()) << "delivered outside the event loop";
  ASSERT_TRUE(waitUntil([&] { return delivered.size() == 20; }));
  for (int i = 0; i < 20; ++i) EXPECT_EQ(delivered[i], i * i);
  EXPECT_EQ(worker.pending(), 0u);
}

TEST(WorkerThread, AJobWithNothingToHandBackStillEnds) {
  WorkerThread worker;
  ASSERT_TRUE(worker.post([](std::stop_token) { return WorkerThread::Delivery{}; }));
  EXPECT_TRUE(waitUntil([&] { return worker.pending() == 0; }));
}

// The quit: the job in progress sees its stop token, jobs not begun never run, nothing
// is delivered and nothing more can be posted; destruction joins the thread.
TEST(WorkerThread, StopDropsWhatHasNotBegunAndDeliversNothing) {
  Gate gate;
  std::atomic<bool> sawStop = false;
  std::atomic<int> ran = 0;
  int delivered = 0;
  {
    WorkerThread worker;
    ASSERT_TRUE(worker.post([&](std::stop_token stop) -> WorkerThread::Delivery {
      gate.wait();
      sawStop = stop.stop_requested();
      ++ran;
      return [&] { ++delivered; };
    }));
    for (int i = 0; i < 3; ++i) {
      worker.post([&](std::stop_token) -> WorkerThread::Delivery {
        ++ran;
        return [&] { ++delivered; };
      });
    }
    ASSERT_TRUE(gate.awaitWaiting());
    worker.stop();
    EXPECT_EQ(worker.pending(), 1u) << "the job in progress is still out";
    EXPECT_FALSE(worker.post([](std::stop_token) { return WorkerThread::Delivery{}; }));
    gate.open();
    EXPECT_TRUE(waitUntil([&] { return worker.pending() == 0; }));
  }
  EXPECT_TRUE(sawStop);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(delivered, 0);
}

// A holder that goes without a quit (a model torn down while its tool runs): what it posted
// still runs to its end, with the stop asked for, and reaches no one.
TEST(WorkerThread, DestructionRunsWhatWasPostedAndDeliversNothing) {
  std::atomic<int> ran = 0;
  std::atomic<int> stopAsked = 0;
  int delivered = 0;
  {
    WorkerThread worker;
    for (int i = 0; i < 3; ++i) {
      worker.post([&](std::stop_token stop) -> WorkerThread::Delivery {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ++ran;
        if (stop.stop_requested()) ++stopAsked;
        return [&] { ++delivered; };
      });
    }
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(ran, 3);
  EXPECT_GE(stopAsked, 1);
  EXPECT_EQ(delivered, 0);
}

// Without a thread to be had (no memory for its stack, the user's process limit reached) a
// post fails as any other does: nothing is thrown into the caller's slot, the job never
// runs and nothing is left pending. Once threads can be had again, a post starts one.
TEST(WorkerThread, AThreadThatCannotStartIsAFailedPost) {
  int refusals = 2;
  WorkerThread worker([&refusals](std::function<void(std::stop_token)> body) {
    if (refusals-- > 0) {
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    return std::jthread(std::move(body));
  });
  std::atomic<int> ran = 0;
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(worker.post([&](std::stop_token) {
      ++ran;
      return WorkerThread::Delivery{};
    }));
    EXPECT_EQ(worker.pending(), 0u);
  }
  int delivered = 0;
  ASSERT_TRUE(worker.post([&](std::stop_token) -> WorkerThread::Delivery {
    ++ran;
    return [&] { ++delivered; };
  }));
  ASSERT_TRUE(waitUntil([&] { return worker.pending() == 0; }));
  EXPECT_EQ(ran, 1) << "a job of a failed post ran";
  EXPECT_EQ(delivered, 1);
}

}  // namespace
}  // namespace vk
