// The built app where something it depends on does not answer: a session bus that accepts
// connections and stays silent, an identity run that does not end. The window still comes
// up and SIGTERM still ends the app; every wait here has a limit, so a regression fails
// rather than hangs.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "tests/app_harness.h"
#include "testsupport/silent_bus.h"
#include "testsupport/temp_dir.h"

namespace tests {
namespace {

// An X server of the test's own; none when this machine has no Xvfb.
std::unique_ptr<testsupport::ChildProcess> StartXvfb(std::string* display) {
  if (::access("/usr/bin/Xvfb", X_OK) != 0) return nullptr;
  testsupport::ChildOptions o;
  o.program = "/usr/bin/Xvfb";
  // It picks a free display and writes its number to standard output.
  o.args = {"-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten", "tcp"};
  o.stdin_mode = testsupport::StreamMode::kNull;
  o.stderr_mode = testsupport::StreamMode::kNull;
  auto xvfb = testsupport::ChildProcess::Start(std::move(o));
  if (!xvfb.ok()) return nullptr;
  const auto numbered = [](std::string_view out) { return out.find('\n') != out.npos; };
  if (!(*xvfb)->WaitFor(testsupport::Stream::kStdout, numbered, kAppPatience)) return nullptr;
  const std::string out = (*xvfb)->Output(testsupport::Stream::kStdout);
  *display = ":" + out.substr(0, out.find('\n'));
  return std::move(*xvfb);
}

// Qt's accessibility bridge waits on the session bus as the first widget gets its text; on
// a silent bus it used to wait for good and no window came.
TEST_F(AppTest, ASilentSessionBusDoesNotHoldTheWindowBack) {
  std::string display;
  auto xvfb = StartXvfb(&display);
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

}  // namespace
}  // namespace tests
