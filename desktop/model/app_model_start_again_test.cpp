// Restart node after a start-up that failed: the start-up's steps run once more, and with
// the cause gone the node starts, without a relaunch of the app. Over a real install tree
// with the fake daemon as the bundle's node.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "desktop/model/app_model.h"
#include "desktop/testing/model_fixture.h"
#include "testsupport/fake_daemon/fake_daemon.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using apptest::ModelFixture;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

class AppModelStartAgainTest : public ::testing::Test {
 protected:
  std::unique_ptr<ModelFixture> fixture(ModelFixture::Setup setup = {}) {
    if (setup.daemon.empty()) setup.daemon = testsupport::kFakeDaemon;
    return std::make_unique<ModelFixture>(m_dir.path(), setup);
  }
  std::string records() const { return m_dir.File("records"); }
  // The data folder cannot be made: a file stands in its place.
  static void blockData(ModelFixture& f) {
    std::filesystem::remove_all(f.data());
    apptest::writeText(f.data(), "a file, not a folder");
  }
  static void unblockData(ModelFixture& f) { std::filesystem::remove(f.data()); }
  // A start-up that failed on the data folder, whose cause is then gone; the fake daemon
  // records its starts.
  void failThenMend(ModelFixture& f) {
    blockData(f);
    f.model().bootstrap();
    ASSERT_TRUE(f.model().fatal());
    unblockData(f);
    std::filesystem::create_directories(f.nodeDir());
    testsupport::writeScenario(f.nodeDir(), "record " + records() + "\n");
  }
  // Presses Restart node and waits for its end; whether it ended.
  static bool restart(ModelFixture& f) {
    f.model().restartNode();
    return apptest::waitFor([&] { return !f.model().busy(); }, 20s);
  }

  testsupport::TempDir m_dir;
};

TEST_F(AppModelStartAgainTest, RestartNodeAfterTheCauseIsGoneStartsTheNode) {
  auto f = fixture();
  AppModel& m = f->model();
  failThenMend(*f);
  if (HasFatalFailure()) return;
  m.restartNode();
  // The steps run again, on the worker: meanwhile the node starts, and says so.
  EXPECT_EQ(m.busy(), std::optional<std::string>("Restarting the node…"));
  EXPECT_FALSE(m.fatal());
  EXPECT_EQ(m.overview().nodeLine, "Starting…");
  ASSERT_TRUE(apptest::waitFor([&] { return m.supervisor().state().isRunning(); }, 20s));
  EXPECT_FALSE(m.fatal());
  ASSERT_TRUE(apptest::waitFor([&] { return !m.busy(); }, 20s));
  EXPECT_EQ(m.identity(), std::optional<std::string>(testsupport::kFakeNodeID));
  ASSERT_TRUE(m.preset());
  ASSERT_TRUE(m.probePreset());

  // The daemon runs on the seven arguments, and its documents are read.
  ASSERT_TRUE(
      apptest::waitFor([&] { return testsupport::readRecords(records()).size() == 2; }, 10s));
  EXPECT_THAT(testsupport::readRecords(records())[1].argv,
              ::testing::Contains("-status-file=" + f->nodeDir() + "/v2/status.json"));
  f->showStatus(apptest::runningStatus());
  EXPECT_EQ(m.overview().nodeLine, "Running");
  // The launch's login-item steps are the entry's, and are not repeated.
  EXPECT_THAT(f->loginItems().calls(), IsEmpty());
}

TEST_F(AppModelStartAgainTest, ACauseThatStaysFailsAgainWithItsText) {
  auto f = fixture();
  AppModel& m = f->model();
  blockData(*f);
  m.bootstrap();
  const auto fatal = m.fatal();
  ASSERT_TRUE(fatal);
  EXPECT_THAT(*fatal, HasSubstr("Not a directory"));
  ASSERT_TRUE(restart(*f));
  EXPECT_EQ(m.fatal(), fatal);
  EXPECT_EQ(m.supervisor().state(), SupervisorState::stopped());
  EXPECT_EQ(m.overview().nodeLine, "Cannot start: " + *fatal);
  // And later, once it has gone, it starts.
  unblockData(*f);
  ASSERT_TRUE(restart(*f));
  EXPECT_FALSE(m.fatal());
  EXPECT_TRUE(m.supervisor().state().isRunning());
}

// An identity that could not be made (a full disk refuses the key file) is tried again too.
TEST_F(AppModelStartAgainTest, AFailedIdentityRunIsTriedAgain) {
  auto f = fixture();
  AppModel& m = f->model();
  EXPECT_FALSE(f->bootstrap("identity-err no space left on device\nidentity-exit 1\n"));
  ASSERT_EQ(m.fatal(), std::optional<std::string>(
                           "Could not create or read the node identity: no space left on device"));
  testsupport::writeScenario(f->nodeDir(), "");
  ASSERT_TRUE(restart(*f));
  EXPECT_FALSE(m.fatal());
  EXPECT_TRUE(m.supervisor().state().isRunning());
  EXPECT_EQ(m.identity(), std::optional<std::string>(testsupport::kFakeNodeID));
}

// Presses while the steps run join them, as a press while the daemon is being started does:
// one identity run, one daemon.
TEST_F(AppModelStartAgainTest, PressesMeanwhileStartOneNode) {
  auto f = fixture();
  AppModel& m = f->model();
  failThenMend(*f);
  if (HasFatalFailure()) return;
  m.restartNode();
  m.restartNode();
  ASSERT_TRUE(apptest::waitFor([&] { return m.supervisor().state().isRunning(); }, 20s));
  ASSERT_TRUE(apptest::waitFor([&] { return !m.busy(); }, 20s));
  // The daemon records itself once it has started; then time for any second start to show.
  ASSERT_TRUE(
      apptest::waitFor([&] { return testsupport::readRecords(records()).size() >= 2; }, 10s));
  apptest::waitFor([] { return false; }, 300ms);
  const auto runs = testsupport::readRecords(records());
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_THAT(runs[0].argv, ::testing::Contains("-identity"));
  EXPECT_THAT(runs[1].argv, ::testing::Not(::testing::Contains("-identity")));
}

// A quit while the steps run: nothing starts after it.
TEST_F(AppModelStartAgainTest, AQuitMeanwhileStartsNothing) {
  auto f = fixture();
  AppModel& m = f->model();
  failThenMend(*f);
  if (HasFatalFailure()) return;
  m.restartNode();
  m.stopForQuit();
  apptest::waitFor([] { return false; }, 300ms);
  EXPECT_EQ(m.supervisor().state(), SupervisorState::stopped());
  EXPECT_THAT(testsupport::readRecords(records()), IsEmpty());
}

// The earlier install's daemon is looked for once a launch: by the first start-up when it got
// that far, else by the start again.
TEST_F(AppModelStartAgainTest, TheLegacyStopRunsOnceALaunch) {
  for (const bool firstGotThere : {false, true}) {
    SCOPED_TRACE(firstGotThere ? "the first start-up stopped it" : "the first stopped short");
    testsupport::TempDir dir;
    ModelFixture f(dir.path(), {.daemon = testsupport::kFakeDaemon});
    const std::string preset = f.root() + "/share/velmo-korvex/probe-network.json";
    const std::string daemon = f.root() + "/libexec/velmo-korvex/velmo-desktop-node";
    auto legacyDaemon = [&](pid_t pid) {
      apptest::writeText(f.nodeDir() + "/velmo-storage.pid", std::to_string(pid) + "\n");
      f.processes().add(ProcessInfo{pid, 1, {}, "/opt/velmo-storage/velmo-storage", 1});
    };
    legacyDaemon(4242);
    // Before the clean-up: no probe.v1 preset; after it: no node.
    const std::string moved = dir.File(firstGotThere ? "daemon" : "preset");
    std::filesystem::rename(firstGotThere ? daemon : preset, moved);
    f.model().bootstrap();
    ASSERT_TRUE(f.model().fatal());
    EXPECT_EQ(f.processes().entry(4242)->signals.size(), firstGotThere ? 1u : 0u);

    std::filesystem::rename(moved, firstGotThere ? daemon : preset);
    legacyDaemon(4343);
    f.model().restartNode();
    ASSERT_TRUE(apptest::waitFor([&] { return !f.model().busy(); }, 20s));
    EXPECT_FALSE(f.model().fatal());
    if (firstGotThere) {
      EXPECT_THAT(f.processes().entry(4242)->signals, ElementsAre(SIGTERM));
      EXPECT_THAT(f.processes().entry(4343)->signals, IsEmpty());
    } else {
      EXPECT_THAT(f.processes().entry(4242)->signals, IsEmpty()) << "its pid file was replaced";
      EXPECT_THAT(f.processes().entry(4343)->signals, ElementsAre(SIGTERM));
    }
    f.model().stopForQuit();
  }
}

}  // namespace
}  // namespace vk
