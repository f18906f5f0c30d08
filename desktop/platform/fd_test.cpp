/*
 * Tests Fd's ownership through moves, release, replacement and close, checking with fcntl whether
 * a descriptor number is still open. Also tests waitFor's timing with ready input, past deadlines,
 * a writable end, and signals that interrupt poll without ending the wait.
 */
#include "desktop/platform/fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace vk {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// A non-blocking, close-on-exec pipe: in is the read end, out the write end.
struct Pipe {
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
    in = Fd(fds[0]);
    out = Fd(fds[1]);
  }
  Fd in;
  Fd out;
};

// F_GETFD fails on a number no descriptor holds, so this tells whether it is open at all.
bool isOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(Fd, ClosesWhatItHoldsWhenReplacedOrGoneAndNothingItGaveAway) {
  Pipe p;
  const int in = p.in.get();
  const int out = p.out.get();
  {
    Fd moved = std::move(p.in);
    EXPECT_FALSE(p.in.valid());
    EXPECT_EQ(moved.get(), in);
  }
  EXPECT_FALSE(isOpen(in));
  const int kept = p.out.release();
  EXPECT_EQ(kept, out);
  p.out = Fd();
  EXPECT_TRUE(isOpen(kept)) << "released, it is the caller's";
  Fd again(kept);
  Fd other(::dup(kept));
  const int replaced = again.get();
  // The move assignment closes again's own descriptor before taking the duplicate.
  again = std::move(other);
  EXPECT_FALSE(isOpen(replaced));
  EXPECT_TRUE(again.close());
  EXPECT_FALSE(again.valid());
  EXPECT_TRUE(again.close()) << "nothing held, nothing fails";
}

// Ready at once, at the deadline, and after it: a wait past its deadline only looks.
TEST(WaitFor, ReturnsWhenReadyAndNoLaterThanItsDeadline) {
  struct Case {
    const char* name;
    bool written;
    std::chrono::milliseconds in;  // the deadline from now
    bool ready;
  };
  const Case cases[] = {
      {"ready", true, 5s, true},
      {"ready, the deadline past", true, -1s, true},
      {"nothing, the deadline past", false, -1s, false},
      {"nothing", false, 40ms, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pipe p;
    if (c.written) ASSERT_EQ(::write(p.out.get(), "x", 1), 1);
    const auto start = Steady::now();
    const auto deadline = start + c.in;
    EXPECT_EQ(waitFor(p.in.get(), POLLIN, deadline), c.ready);
    // A wait that finds nothing must not return before its deadline, and no case may take 2s, so
    // the ready case never waits out its 5s.
    if (!c.ready) EXPECT_GE(Steady::now(), deadline);
    EXPECT_LT(Steady::now() - start, 2s);
  }
  Pipe writable;
  // A fresh pipe's write end has room, so even a deadline of now reports ready.
  EXPECT_TRUE(waitFor(writable.out.get(), POLLOUT, Steady::now()));
}

std::atomic<int> g_signals{0};
extern "C" void countSignal(int) { g_signals.fetch_add(1); }

// A signal that interrupts the wait (a handler without SA_RESTART, which poll ignores
// anyway) neither ends it early nor makes it miss what comes after.
TEST(WaitFor, WaitsOnThroughSignals) {
  // No SA_RESTART in sa_flags, so each signal ends poll with EINTR and waitFor has to loop.
  struct sigaction sa {};
  struct sigaction old {};
  sa.sa_handler = countSignal;
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(::sigaction(SIGUSR1, &sa, &old), 0);
  Pipe p;
  const pthread_t waiter = ::pthread_self();
  std::atomic<bool> waiting{false};
  const int before = g_signals.load();
  // Two signals 20ms apart arrive before the byte is written; the wait must outlast both and still
  // see it.
  std::jthread interrupter([&] {
    while (!waiting.load()) std::this_thread::yield();
    std::this_thread::sleep_for(20ms);
    ::pthread_kill(waiter, SIGUSR1);
    std::this_thread::sleep_for(20ms);
    ::pthread_kill(waiter, SIGUSR1);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(::write(p.out.get(), "x", 1), 1);
  });
  waiting = true;
  EXPECT_TRUE(waitFor(p.in.get(), POLLIN, Steady::now() + 10s));
  interrupter.join();
  EXPECT_EQ(g_signals.load() - before, 2);

  // And with nothing coming, it waits out its deadline.
  Pipe quiet;
  std::jthread again([&] {
    std::this_thread::sleep_for(10ms);
    ::pthread_kill(waiter, SIGUSR1);
  });
  // The signal at 10ms falls well inside this 80ms wait, which must still report false only once
  // the deadline has passed.
  const auto deadline = Steady::now() + 80ms;
  EXPECT_FALSE(waitFor(quiet.in.get(), POLLIN, deadline));
  EXPECT_GE(Steady::now(), deadline);
  again.join();
  ::sigaction(SIGUSR1, &old, nullptr);
}

}  // namespace
}  // namespace vk
