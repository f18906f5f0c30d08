/*
 * Checks that raised quit signals reach quitRequested in order through the event loop, including
 * from another thread, through a flood larger than the pipe, and with a receiver that deletes the
 * object, and that the default dispositions come back afterwards. A last test checks that
 * ignoreSigpipe turns a write to a closed pipe into an EPIPE failure.
 */
#include "desktop/platform/quit_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cerrno>
#include <thread>
#include <vector>

#include "desktop/testing/wait_until.h"

namespace vk {
namespace {

// A null new action only reads the current handler and leaves it unchanged.
void (*dispositionOf(int signal))(int) {
  struct sigaction sa;
  ::sigaction(signal, nullptr, &sa);
  return sa.sa_handler;
}

TEST(QuitSignals, EachSignalReachesTheEventLoopAndTheDefaultsComeBack) {
  std::vector<int> got;
  {
    QuitSignals quit;
    QObject::connect(&quit, &QuitSignals::quitRequested, [&](int s) { got.push_back(s); });
    for (int s : {SIGTERM, SIGINT, SIGHUP}) {
      ASSERT_EQ(::raise(s), 0);
    }
    // raise runs the handler at once, but the slot runs only once the notifier fires in the event
    // loop.
    EXPECT_TRUE(got.empty()) << "delivered outside the event loop";
    ASSERT_TRUE(waitUntil([&] { return got.size() == 3; }));
    EXPECT_EQ(got, (std::vector<int>{SIGTERM, SIGINT, SIGHUP}));
  }
  for (int s : {SIGTERM, SIGINT, SIGHUP}) {
    EXPECT_EQ(dispositionOf(s), SIG_DFL) << s;
  }
}

TEST(QuitSignals, ASignalOnAnotherThreadReachesTheMainThread) {
  QuitSignals quit;
  std::vector<int> got;
  QObject::connect(&quit, &QuitSignals::quitRequested, [&](int s) { got.push_back(s); });
  // The handler runs on the other thread and writes the pipe; the read and emit happen on the main
  // thread.
  std::thread([] { ::raise(SIGHUP); }).join();
  ASSERT_TRUE(waitUntil([&] { return !got.empty(); }));
  EXPECT_EQ(got, std::vector<int>{SIGHUP});
}

// A flood larger than the pipe holds neither blocks the handler nor stops later signals.
TEST(QuitSignals, AFloodDoesNotBlockTheHandler) {
  QuitSignals quit;
  int count = 0;
  int last = 0;
  QObject::connect(&quit, &QuitSignals::quitRequested, [&](int s) {
    ++count;
    last = s;
  });
  // 70,000 bytes exceed the 64 KiB a Linux pipe holds by default; the non-blocking writes drop the
  // excess.
  for (int i = 0; i < 70'000; ++i) ::raise(SIGTERM);
  // One read pass empties the pipe.
  ASSERT_TRUE(waitUntil([&] { return count > 0; }));
  ::raise(SIGHUP);
  ASSERT_TRUE(waitUntil([&] { return last == SIGHUP; }));
}

// A receiver may end the object on the first quit; the rest of the bytes are not read.
TEST(QuitSignals, AReceiverMayDeleteIt) {
  auto* quit = new QuitSignals;
  int count = 0;
  QObject::connect(quit, &QuitSignals::quitRequested, [&](int) {
    ++count;
    delete quit;
  });
  ::raise(SIGINT);
  ::raise(SIGINT);
  ASSERT_TRUE(waitUntil([&] { return count > 0; }));
  // Two bytes wait in the pipe, but drain stops after the receiver deletes the object.
  EXPECT_EQ(count, 1);
  EXPECT_EQ(dispositionOf(SIGINT), SIG_DFL);
}

TEST(IgnoreSigpipe, AWriteToAClosedPipeFailsInstead) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  ignoreSigpipe();
  EXPECT_EQ(dispositionOf(SIGPIPE), SIG_IGN);
  errno = 0;
  // With the reader closed and SIGPIPE ignored, the write returns -1 instead of ending the test
  // process.
  EXPECT_EQ(::write(fds[1], "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
  ::close(fds[1]);
  ::signal(SIGPIPE, SIG_DFL);
}

}  // namespace
}  // namespace vk
