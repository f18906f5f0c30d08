// The built app where something it depends on does not answer: a session bus that accepts
// connections and stays silent (at once, or after its greeting), an identity run that does
// not end, a file system whose reads lag. The window still comes up and answers, and SIGTERM
// still ends the app; every wait here has a limit, so a regression fails rather than hangs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "tests/app_harness.h"
#include "tests/app_x_screen.h"
#include "testsupport/silent_bus.h"
#include "testsupport/temp_dir.h"

namespace tests {
namespace {

// Where the session bus answers only its greeting, a start should map the window within 3 s
// and start the daemon within 5 s, 2 s of which the bus is given. The sanitizers on a loaded
// machine make the app's own part (a fraction of a second) several seconds: the bounds
// allow for that and stay well below Qt's 25 s on each call.
constexpr milliseconds kWindowWithin(12000);
constexpr milliseconds kDaemonWithin(15000);
constexpr milliseconds kPingWithin(5000);

// The screen of the tests' own X server.
constexpr const char* kScreen = "1024x768x24";

// Qt's accessibility bridge waits on the session bus as the first widget gets its text; on
// a silent bus it used to wait for good and no window came.
TEST_F(AppTest, ASilentSessionBusDoesNotHoldTheWindowBack) {
  std::string display;
  auto xvfb = StartXvfb(kScreen, &display, kAppPatience);
  if (!xvfb) GTEST_SKIP() << "no Xvfb here";
  testsupport::SilentBus bus(dir().File("bus"), testsupport::SilentBus::Answer::kNothing);
  ASSERT_TRUE(bus.ok());

  auto app = StartApp({{"QT_QPA_PLATFORM", "xcb"},
                       {"DISPLAY", display},
                       {"DBUS_SESSION_BUS_ADDRESS", bus.Address()}});
  ASSERT_NE(app, nullptr);
  // The copy listens once its launch has finished, which shows the window first.
  ASSERT_TRUE(waitListening(app->pid())) << app->Output(testsupport::Stream::kStderr);
  ASSERT_TRUE(WaitForDaemon()) << app->Output(testsupport::Stream::kStderr);

  ASSERT_TRUE(app->Signal(SIGTERM));
  const auto status = app->Wait(kAppPatience);
  ASSERT_TRUE(status) << "SIGTERM did not end the app";
  EXPECT_TRUE(status->ExitedWith(0)) << status->ToString();
}

// A bus that answers its greeting and no call after it: Qt's accessibility bridge waited
// 25 s on each of its first calls, so the window came after 50 s, answered its pings after
// 100 s, and only then did the daemon start.
TEST_F(AppTest, ABusThatAnswersOnlyItsGreetingDoesNotHoldTheStartBack) {
  std::string display;
  auto xvfb = StartXvfb(kScreen, &display, kAppPatience);
  if (!xvfb) GTEST_SKIP() << "no Xvfb here";
  auto screen = XScreen::Open(display);
  ASSERT_NE(screen, nullptr);
  testsupport::SilentBus bus(dir().File("bus"), testsupport::SilentBus::Answer::kHelloOnly);
  ASSERT_TRUE(bus.ok());

  const auto started = std::chrono::steady_clock::now();
  const auto since = [&started] {
    return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - started);
  };
  auto app = StartApp({{"QT_QPA_PLATFORM", "xcb"},
                       {"DISPLAY", display},
                       {"DBUS_SESSION_BUS_ADDRESS", bus.Address()}});
  ASSERT_NE(app, nullptr);
  const auto window = screen->WaitForMapped("velmo-korvex", kWindowWithin);
  ASSERT_TRUE(window) << "no window after " << since().count() << " ms\n"
                      << app->Output(testsupport::Stream::kStderr);
  EXPECT_TRUE(screen->Ping(*window, kPingWithin)) << "the window does not answer its pings";
  ASSERT_TRUE(WaitForDaemon(kDaemonWithin - since()))
      << "no daemon after " << since().count() << " ms\n"
      << app->Output(testsupport::Stream::kStderr);
  EXPECT_TRUE(screen->Ping(*window, kPingWithin)) << "the window stopped answering its pings";
  // Where a system log takes the line, it is not on standard error.
  if (::access("/dev/log", F_OK) != 0) {
    EXPECT_TRUE(app->WaitForText(testsupport::Stream::kStderr,
                                 "velmo-korvex[" + std::to_string(app->pid()) +
                                     "]: the session bus does not answer; going on without it\n",
                                 kPingWithin))
        << app->Output(testsupport::Stream::kStderr);
  }

  ASSERT_TRUE(app->Signal(SIGTERM));
  const auto status = app->Wait(kAppPatience);
  ASSERT_TRUE(status) << "SIGTERM did not end the app";
  EXPECT_TRUE(status->ExitedWith(0)) << status->ToString();
}

// The identity run goes on beside the event loop: a quit meanwhile ends the run and the app
// at once, instead of when the run's limit has passed.
TEST_F(AppTest, SigtermDuringTheIdentityRunQuitsAtOnce) {
  const std::string node = bundle() + "/libexec/velmo-korvex/velmo-desktop-node";
  ASSERT_EQ(::rename(node.c_str(), (node + ".real").c_str()), 0);
  const std::string runPid = dir().File("identity.pid");
  // The identity run records its pid and then never ends; the long run is the real one.
  const std::string wrapper = "#!/bin/sh\nfor a; do [ \"$a\" = -identity ] && { echo $$ > '" +
                              runPid + "'; exec sleep 600; }; done\nexec '" + node +
                              ".real' \"$@\"\n";
  ASSERT_TRUE(testsupport::WriteFile(node, wrapper));
  ASSERT_EQ(::chmod(node.c_str(), 0755), 0);
  // Whatever fails, no identity run outlives the test.
  struct KillRun {
    std::string file;
    ~KillRun() {
      const std::string text = testsupport::ReadText(file);
      if (!text.empty() && ProcessAlive(std::stoi(text))) ::kill(std::stoi(text), SIGKILL);
    }
  } killRun{runPid};

  auto app = StartApp();
  ASSERT_NE(app, nullptr);
  ASSERT_TRUE(waitListening(app->pid())) << app->Output(testsupport::Stream::kStderr);
  pid_t run = 0;
  const auto deadline = std::chrono::steady_clock::now() + kAppPatience;
  while (run == 0 && std::chrono::steady_clock::now() < deadline) {
    const std::string text = testsupport::ReadText(runPid);
    if (!text.empty() && text.back() == '\n') run = std::stoi(text);
    std::this_thread::sleep_for(milliseconds(20));
  }
  ASSERT_NE(run, 0) << "the identity run did not start";

  ASSERT_TRUE(app->Signal(SIGTERM));
  const auto status = app->Wait(kAppPatience);
  ASSERT_TRUE(status) << "the app waited for the identity run";
  EXPECT_TRUE(status->ExitedWith(0)) << status->ToString();
  EXPECT_FALSE(ProcessAlive(run)) << "the identity run outlived the app";
  struct stat st;
  EXPECT_NE(::stat(pidFile().c_str(), &st), 0) << "a daemon was started after the quit";
}

// Every read of the status document takes 3 s, as on a network home whose server lags (a
// preloaded library makes it so): the window answers its pings all along, and SIGTERM still
// ends the app within a few seconds. The app used to read the document on its window's
// thread and so stopped answering for 3 s of every poll.
TEST_F(AppTest, AStatusDocumentThatReadsSlowlyDoesNotHoldTheWindow) {
  constexpr milliseconds kRead(3000);
  std::string display;
  auto xvfb = StartXvfb(kScreen, &display, kAppPatience);
  if (!xvfb) GTEST_SKIP() << "no Xvfb here";
  auto screen = XScreen::Open(display);
  ASSERT_NE(screen, nullptr);
  // No session bus to speak of (libdbus would look for one on the X server).
  testsupport::SilentBus bus(dir().File("bus"), testsupport::SilentBus::Answer::kNothing);
  ASSERT_TRUE(bus.ok());
  auto app = StartApp({{"QT_QPA_PLATFORM", "xcb"},
                       {"DISPLAY", display},
                       {"DBUS_SESSION_BUS_ADDRESS", bus.Address()},
                       {"LD_PRELOAD", VK_SLOW_READS},
                       {"VK_SLOW_READS_PATH", "/node/v2/status.json"},
                       {"VK_SLOW_READS_MS", std::to_string(kRead.count())}});
  ASSERT_NE(app, nullptr);
  const auto window = screen->WaitForMapped("velmo-korvex", kWindowWithin);
  ASSERT_TRUE(window) << app->Output(testsupport::Stream::kStderr);
  ASSERT_TRUE(WaitForDaemon()) << app->Output(testsupport::Stream::kStderr);
  ASSERT_TRUE(WaitForState("running")) << "the daemon wrote no document";

  // Two polls and more, each read held for its 3 s.
  milliseconds longest(0);
  int pings = 0;
  const auto until = std::chrono::steady_clock::now() + 2 * kRead + milliseconds(1000);
  while (std::chrono::steady_clock::now() < until) {
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(screen->Ping(*window, kPingWithin)) << "the window stopped answering";
    longest = std::max(
        longest, std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - sent));
    ++pings;
    std::this_thread::sleep_for(milliseconds(15));
  }
  // Far below a read's 3 s: a sanitizer build on a loaded machine answers within a few
  // hundred milliseconds.
  EXPECT_LT(longest, kRead / 3) << "the longest of " << pings << " pings";

  const auto quit = std::chrono::steady_clock::now();
  ASSERT_TRUE(app->Signal(SIGTERM));
  const auto status = app->Wait(kAppPatience);
  ASSERT_TRUE(status) << "SIGTERM did not end the app";
  EXPECT_TRUE(status->ExitedWith(0)) << status->ToString() << "\n"
                                     << app->Output(testsupport::Stream::kStderr);
  EXPECT_LT(std::chrono::steady_clock::now() - quit, milliseconds(8000))
      << "the quit waited for the reads";
}

}  // namespace
}  // namespace tests
