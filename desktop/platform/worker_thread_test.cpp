// The one way work goes to a thread: jobs run off the main thread one at a time, their
// deliveries come back on the main thread in order, and the quit drops what has not begun.
#include "desktop/platform/worker_thread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "desktop/testing/held_gate.h"
#include "desktop/testing/wait_until.h"
#include "testsupport/special_files.h"

namespace vk {
namespace {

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
  HeldGate gate;
  std::atomic<bool> sawStop = false;
  std::atomic<int> ran = 0;
  int delivered = 0;
  {
    WorkerThread worker;
    ASSERT_TRUE(worker.post([&](std::stop_token stop) -> WorkerThread::Delivery {
      gate.pass();
      sawStop = stop.stop_requested();
      ++ran;
      return [&] { ++delivered; };
    }));
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(worker.post([&](std::stop_token) -> WorkerThread::Delivery {
        ++ran;
        return [&] { ++delivered; };
      }));
    }
    ASSERT_TRUE(gate.awaitEntered(1));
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
      EXPECT_TRUE(worker.post([&](std::stop_token stop) -> WorkerThread::Delivery {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ++ran;
        if (stop.stop_requested()) ++stopAsked;
        return [&] { ++delivered; };
      }));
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

// The quit waits for the jobs it must (a pid file's removal) within a limit of its own; their
// deliveries still come from the event loop.
TEST(WorkerThread, WaitForJobsWaitsForWhatWasPostedWithinItsLimit) {
  HeldGate gate;
  WorkerThread worker;
  ASSERT_TRUE(worker.post([&](std::stop_token) {
    gate.pass();
    return WorkerThread::Delivery{};
  }));
  EXPECT_FALSE(worker.waitForJobs(std::chrono::milliseconds(50)));
  gate.open();
  EXPECT_TRUE(worker.waitForJobs(std::chrono::seconds(5)));
  EXPECT_EQ(worker.pending(), 1u);
  EXPECT_TRUE(waitUntil([&] { return worker.pending() == 0; }));
}

// A job that a file system holds for good (a read that never returns): with a quit limit the
// holder's end waits for it up to the limit and no longer, and the thread, let go with the
// job and the one queued behind it, runs both once the call returns and delivers nothing.
TEST(WorkerThread, AQuitLimitLetsAJobThatDoesNotEndGo) {
  using namespace std::chrono_literals;
  auto gate = std::make_shared<HeldGate>();
  auto ran = std::make_shared<std::atomic<int>>(0);
  int delivered = 0;
  auto worker = std::make_unique<WorkerThread>();
  worker->setQuitLimit(200ms);
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(worker->post([gate, ran, &delivered](std::stop_token) -> WorkerThread::Delivery {
      gate->pass();
      ++*ran;
      return [&delivered] { ++delivered; };
    }));
  }
  ASSERT_TRUE(gate->awaitEntered(1));
  const auto start = std::chrono::steady_clock::now();
  worker.reset();
  const auto ending = std::chrono::steady_clock::now() - start;
  EXPECT_GE(ending, 150ms) << "did not wait for the job";
  EXPECT_LT(ending, testsupport::kBlockLimit) << "waited for the job beyond the limit";
  EXPECT_EQ(*ran, 0);
  gate->open();
  EXPECT_TRUE(waitUntil([&] { return *ran == 2; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(delivered, 0);
}

}  // namespace
}  // namespace vk
