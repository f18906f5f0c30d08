// The built app from an assembled install tree, with the real daemon against the devnet: the
// arguments and environment it gives the daemon, and every way of quitting (or of being
// ended from inside, as when the display goes) stopping the daemon before the app exits.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/app_harness.h"
#include "tests/app_x_screen.h"
#include "testsupport/temp_dir.h"

namespace tests {
namespace {

using ::testing::ElementsAre;
using ::testing::IsSubsetOf;
using ::testing::IsSupersetOf;

TEST_F(AppTest, StartsTheDaemonWithTheSevenArgumentsAndAClearedEnvironment) {
  auto app = StartApp({{"VELMO_WALLET_PASSWORD", "secret"}, {"SOMETHING_ELSE", "x"}});
  ASSERT_NE(app, nullptr);
  const auto daemon = WaitForDaemon();
  ASSERT_TRUE(daemon) << app->Output(testsupport::Stream::kStderr);

  const std::string share = bundle() + "/share/velmo-korvex";
  EXPECT_THAT(ArgvOf(*daemon), ElementsAre(VK_DAEMON_PROGRAM, "-wallet=" + nodeDir() + "/wallet",
                                           "-network=" + share + "/network.json",
                                           "-status-file=" + nodeDir() + "/v2/status.json",
                                           "-probe-network=" + share + "/probe-network.json",
                                           "-probe-state=" + nodeDir() + "/v2/probe-state.json",
                                           "-control=stdin", "-bind-confirm"));
  // HOME, PATH and TMPDIR from the app; SSL_CERT_FILE (and the shell's PWD) from the test's
  // wrapper; nothing else of the app's environment.
  const auto names = EnvironmentNamesOf(*daemon);
  EXPECT_THAT(names, IsSupersetOf({"HOME", "PATH", "TMPDIR"}));
  EXPECT_THAT(names, IsSubsetOf({"HOME", "PATH", "TMPDIR", "SSL_CERT_FILE", "PWD"}));
  EXPECT_TRUE(WaitForState("running"));

  ASSERT_TRUE(app->Signal(SIGTERM));
  const auto status = app->Wait(kAppPatience);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->ExitedWith(0)) << status->ToString();
}

class AppQuitTest : public AppTest, public ::testing::WithParamInterface<int> {};

TEST_P(AppQuitTest, SignalStopsTheDaemonBeforeTheAppExits) {
  auto app = StartApp();
  ASSERT_NE(app, nullptr);
  const auto daemon = WaitForDaemon();
  ASSERT_TRUE(daemon) << app->Output(testsupport::Stream::kStderr);
  ASSERT_TRUE(WaitForState("running"));

  ASSERT_TRUE(app->Signal(GetParam()));
  const auto status = app->Wait(kAppPatience);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->ExitedWith(0)) << status->ToString();
  // By the time the app has exited its daemon is gone, wrote its last document and the pid
  // file is removed.
  EXPECT_FALSE(ProcessAlive(*daemon));
  std::string doc;
  ASSERT_TRUE(testsupport::ReadFile(statusFile(), &doc));
  EXPECT_NE(doc.find("\"state\": \"stopped\""), std::string::npos) << doc;
  struct stat st;
  EXPECT_NE(::stat(pidFile().c_str(), &st), 0) << "the pid file is left";
}

INSTANTIATE_TEST_SUITE_P(Signals, AppQuitTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& info) {
                           return std::string(info.param == SIGTERM  ? "Sigterm"
                                              : info.param == SIGINT ? "Sigint"
                                                                     : "Sighup");
                         });

// At a logout the display can go before the app is asked to quit, if it is asked at all:
// Qt's xcb plugin then ends the process from inside the event loop with status 1. The
// daemon used to run on without its app, parented to pid 1, until the next start.
TEST_F(AppTest, TheDisplayGoingStopsTheDaemonBeforeTheAppExits) {
  std::string display;
  auto xvfb = StartXvfb("1024x768x24", &display, kAppPatience);
  if (!xvfb) GTEST_SKIP() << "no Xvfb here";
  // Whatever fails, no daemon outlives the test.
  struct AtEnd {
    std::function<void()> run;
    ~AtEnd() { run(); }
  } killDaemons{[this] {
    for (const pid_t pid : daemons()) ::kill(pid, SIGKILL);
  }};

  // Qt's exit leaves the libraries' state as it was (the app itself is never torn down):
  // that is not the app's leak.
  const char* asan = std::getenv("ASAN_OPTIONS");
  auto app = StartApp({{"QT_QPA_PLATFORM", "xcb"},
                       {"DISPLAY", display},
                       {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"}});
  ASSERT_NE(app, nullptr);
  const auto daemon = WaitForDaemon();
  ASSERT_TRUE(daemon) << app->Output(testsupport::Stream::kStderr);
  ASSERT_TRUE(WaitForState("running"));

  ASSERT_TRUE(xvfb->Kill());
  const auto status = app->Wait(kAppPatience);
  ASSERT_TRUE(status) << "the app outlived its display";
  EXPECT_TRUE(status->ExitedWith(1)) << status->ToString() << "\n"
                                     << app->Output(testsupport::Stream::kStderr);
  EXPECT_FALSE(ProcessAlive(*daemon)) << "the daemon runs on without its app";
  std::string doc;
  ASSERT_TRUE(testsupport::ReadFile(statusFile(), &doc));
  EXPECT_NE(doc.find("\"state\": \"stopped\""), std::string::npos) << doc;
  struct stat st;
  EXPECT_NE(::stat(pidFile().c_str(), &st), 0) << "the pid file is left";
}

TEST_F(AppTest, ABundleWhosePresetsDisagreeStartsNoDaemon) {
  // A probe.v1 preset of another control plane: the bundle is not whole.
  const std::string probe = bundle() + "/share/velmo-korvex/probe-network.json";
  std::string text;
  ASSERT_TRUE(testsupport::ReadFile(probe, &text));
  const auto at = text.find("\"control\": \"");
  ASSERT_NE(at, std::string::npos);
  text.insert(at + 12, "https://elsewhere.invalid/");
  ASSERT_TRUE(testsupport::WriteFile(probe, text));

  auto app = StartApp();
  ASSERT_NE(app, nullptr);
  // The app keeps running and shows why; no daemon is started and nothing is written.
  ASSERT_TRUE(waitListening(app->pid())) << app->Output(testsupport::Stream::kStderr);
  std::this_thread::sleep_for(milliseconds(1500));
  EXPECT_FALSE(app->Poll()) << app->Output(testsupport::Stream::kStderr);
  struct stat st;
  EXPECT_NE(::stat(pidFile().c_str(), &st), 0);
  EXPECT_NE(::stat(nodeLog().c_str(), &st), 0);
  ASSERT_TRUE(app->Signal(SIGTERM));
  const auto status = app->Wait(kAppPatience);
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->ExitedWith(0)) << status->ToString();
}

}  // namespace
}  // namespace tests
