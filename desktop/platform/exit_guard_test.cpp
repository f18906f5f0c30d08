// The quit's work runs once on every exit that still runs code of the process: the ordinary
// quit, exit() inside a library, a fatal Qt message and an uncaught exception on any thread;
// and an exit on another thread never waits for good on a main thread that cannot answer.
// Each case ends a process of its own.
#include "desktop/platform/exit_guard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace vk {
namespace {

using std::chrono::milliseconds;
using ::testing::AllOf;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr milliseconds kPatience(5000);

// The work: says whether it ran on the thread that made the guard.
std::function<void()> sayStopped() {
  const auto owner = std::this_thread::get_id();
  return [owner] {
    std::fprintf(stderr, "stopped %s\n",
                 std::this_thread::get_id() == owner ? "on the main thread" : "elsewhere");
  };
}

// An exception that nothing catches: it meets a noexcept frame, as one leaving a thread's
// function or Qt's event loop does.
void (*volatile g_thrower)() = [] { throw std::runtime_error("boom"); };
void throwUncaught() noexcept { g_thrower(); }

// The main thread's event loop, until the process ends (or a limit shows it did not).
void runEventLoop() {
  QEventLoop loop;
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);
  loop.exec();
  std::fputs("the process lived on\n", stderr);
  std::_Exit(9);
}

TEST(ExitGuard, RunsTheWorkOnceOnEveryExitThatRunsCode) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto once =
      AllOf(HasSubstr("stopped on the main thread\n"), Not(ContainsRegex("stopped(.|\n)*stopped")));
  const auto aborted = ::testing::KilledBySignal(SIGABRT);
  const auto terminated = HasSubstr("terminate called after throwing an instance of");

  {
    SCOPED_TRACE("exit() inside a library, as Qt's xcb plugin calls it when X goes");
    EXPECT_EXIT(
        {
          ExitGuard guard(sayStopped(), kPatience);
          std::exit(1);
        },
        ::testing::ExitedWithCode(1), once);
  }
  {
    SCOPED_TRACE("exit() after the ordinary quit");
    EXPECT_EXIT(
        {
          ExitGuard guard(sayStopped(), kPatience);
          guard.run();
          guard.run();
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), once);
  }
  {
    SCOPED_TRACE("exit() once the guard is gone");
    EXPECT_EXIT(
        {
          { ExitGuard guard(sayStopped(), kPatience); }
          std::exit(0);
        },
        ::testing::ExitedWithCode(0), Not(HasSubstr("stopped")));
  }
  {
    SCOPED_TRACE("a fatal Qt message, as Qt's Wayland plugin sends when the compositor goes");
    EXPECT_EXIT(
        {
          ExitGuard guard(sayStopped(), kPatience);
          qFatal("the compositor went away");
        },
        aborted, AllOf(ContainsRegex("the compositor went away\n(.|\n)*stopped"), once));
  }
  {
    SCOPED_TRACE("an uncaught exception on the main thread");
    EXPECT_EXIT(
        {
          ExitGuard guard(sayStopped(), kPatience);
          throwUncaught();
        },
        aborted, AllOf(ContainsRegex("stopped(.|\n)*terminate called"), once, terminated));
  }
  {
    SCOPED_TRACE("an exception out of a slot, through Qt's event loop");
    EXPECT_EXIT(
        {
          ExitGuard guard(sayStopped(), kPatience);
          [&]() noexcept {
            QTimer::singleShot(0, [] { g_thrower(); });
            runEventLoop();
          }();
        },
        aborted, AllOf(ContainsRegex("stopped(.|\n)*terminate called"), once, terminated));
  }
  {
    SCOPED_TRACE("an uncaught exception on another thread: the main thread does the work");
    EXPECT_EXIT(
        {
          ExitGuard guard(sayStopped(), kPatience);
          std::thread(throwUncaught).detach();
          runEventLoop();
        },
        aborted, AllOf(ContainsRegex("stopped(.|\n)*terminate called"), once, terminated));
  }
  {
    SCOPED_TRACE("the same during the ordinary quit: it waits for that work, not a second");
    EXPECT_EXIT(
        {
          ExitGuard guard(
              [stopped = sayStopped()] {
                std::thread(throwUncaught).detach();
                // Long enough for the thread to reach its handler while this work runs.
                std::this_thread::sleep_for(milliseconds(200));
                stopped();
              },
              kPatience);
          guard.run();
          std::this_thread::sleep_for(milliseconds(10000));
          std::fputs("the process lived on\n", stderr);
          std::_Exit(9);
        },
        aborted, AllOf(ContainsRegex("stopped(.|\n)*terminate called"), once, terminated));
  }
  {
    SCOPED_TRACE("the same while the main thread waits for that thread: no work, no hang");
    EXPECT_EXIT(
        {
          ExitGuard guard(sayStopped(), milliseconds(200));
          std::thread(throwUncaught).join();
        },
        aborted, AllOf(Not(HasSubstr("stopped")), terminated));
  }
}

}  // namespace
}  // namespace vk
