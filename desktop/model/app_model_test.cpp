// The app model's start-up and status reading over a real install tree and data folder, with
// the fake daemon as the bundle's node.
#include "desktop/model/app_model.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "desktop/testing/held_gate.h"
#include "desktop/testing/model_fixture.h"
#include "testsupport/fake_daemon/fake_daemon.h"
#include "testsupport/special_files.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

using apptest::kNodeID;
using apptest::ModelFixture;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

class AppModelTest : public ::testing::Test {
 protected:
  std::unique_ptr<ModelFixture> fixture(ModelFixture::Setup setup = {}) {
    if (setup.daemon.empty()) setup.daemon = testsupport::kFakeDaemon;
    return std::make_unique<ModelFixture>(m_dir.path(), setup);
  }
  std::string records() const { return m_dir.File("records"); }

  testsupport::TempDir m_dir;
};

TEST_F(AppModelTest, BootstrapStartsTheDaemonWithExactlyTheSevenArguments) {
  auto f = fixture();
  ASSERT_TRUE(f->bootstrap("record " + records() + "\n"));
  AppModel& m = f->model();
  EXPECT_FALSE(m.fatal());
  ASSERT_TRUE(m.preset());
  EXPECT_EQ(m.preset()->name, "Velmo Devnet");
  EXPECT_TRUE(m.probePreset());
  EXPECT_EQ(m.identity(), std::optional<std::string>(testsupport::kFakeNodeID));

  ASSERT_TRUE(apptest::waitFor([&] { return testsupport::readRecords(records()).size() == 2; },
                               std::chrono::seconds(10)));
  const auto runs = testsupport::readRecords(records());
  // The identity run, then the long run.
  EXPECT_THAT(runs[0].argv,
              ElementsAre(::testing::_, "-identity", "-wallet=" + f->nodeDir() + "/wallet"));
  const std::string share = f->root() + "/share/velmo-korvex";
  EXPECT_THAT(runs[1].argv, ElementsAre(::testing::_, "-wallet=" + f->nodeDir() + "/wallet",
                                        "-network=" + share + "/network.json",
                                        "-status-file=" + f->nodeDir() + "/v2/status.json",
                                        "-probe-network=" + share + "/probe-network.json",
                                        "-probe-state=" + f->nodeDir() + "/v2/probe-state.json",
                                        "-control=stdin", "-bind-confirm"));
}

TEST_F(AppModelTest, BootstrapRunsOnceAlsoAfterAFailure) {
  auto f = fixture({.info = {{"CFBundleIdentifier", "org.example.other"}}});
  f->model().bootstrap();
  const auto fatal = f->model().fatal();
  ASSERT_TRUE(fatal);
  f->model().bootstrap();
  EXPECT_EQ(f->model().fatal(), fatal);
  EXPECT_EQ(f->model().supervisor().state(), SupervisorState::stopped());
}

struct StartFailure {
  std::string name;
  // What breaks the bundle before the start-up.
  std::function<void(ModelFixture&)> breakIt;
  const char* fatal;  // a part of the fatal text
  bool presetLoaded;  // the network preset passed its checks first
  bool probeLoaded;   // so did the probe.v1 preset
  bool foldersMade;   // the failure comes after the data folders were made
};
void PrintTo(const StartFailure& c, std::ostream* os) { *os << c.name; }

class AppModelStartFailureTest : public AppModelTest,
                                 public ::testing::WithParamInterface<StartFailure> {};

TEST_P(AppModelStartFailureTest, ShowsWhyAndStartsNoDaemon) {
  const StartFailure& c = GetParam();
  auto f = fixture();
  std::filesystem::remove_all(f->data());
  c.breakIt(*f);
  {
    testsupport::Watchdog dog([&] {
      for (const char* name : {"network.json", "probe-network.json"}) {
        testsupport::ReleaseFifo(f->root() + "/share/velmo-korvex/" + name);
      }
    });
    f->model().bootstrap();
    EXPECT_FALSE(dog.Fired()) << "the start-up blocked";
  }
  AppModel& m = f->model();
  ASSERT_TRUE(m.fatal());
  EXPECT_THAT(*m.fatal(), HasSubstr(c.fatal));
  EXPECT_EQ(m.preset().has_value(), c.presetLoaded);
  EXPECT_EQ(m.probePreset().has_value(), c.probeLoaded);
  EXPECT_EQ(exists(f->data() + "/node/v2"), c.foldersMade);
  EXPECT_EQ(m.supervisor().state(), SupervisorState::stopped());
  EXPECT_FALSE(exists(f->data() + "/node/v2/velmo-desktop-node.pid"));
  EXPECT_EQ(m.overview().nodeLine, "Cannot start: " + *m.fatal());
}

void removeFile(ModelFixture& f, const std::string& name) {
  std::filesystem::remove(f.root() + "/share/velmo-korvex/" + name);
}

void rewriteProbePreset(ModelFixture& f, const char* key, const char* value) {
  const std::string path = f.root() + "/share/velmo-korvex/probe-network.json";
  std::string text;
  ASSERT_TRUE(testsupport::ReadFile(path, &text));
  auto doc = nlohmann::json::parse(text);
  doc[key] = value;
  apptest::writeText(path, doc.dump());
}

INSTANTIATE_TEST_SUITE_P(
    Bundles, AppModelStartFailureTest,
    ::testing::Values(
        StartFailure{"NoNetworkPreset", [](ModelFixture& f) { removeFile(f, "network.json"); },
                     "This app bundle has no network preset (share/velmo-korvex/network.json).",
                     false, false, false},
        StartFailure{"ProductionPresetInThePreview",
                     [](ModelFixture& f) {
                       const std::string path = f.root() + "/share/velmo-korvex/network.json";
                       std::string text;
                       ASSERT_TRUE(testsupport::ReadFile(path, &text));
                       auto doc = nlohmann::json::parse(text);
                       doc["env"] = "production";
                       apptest::writeText(path, doc.dump());
                     },
                     "This Developer Preview ships the production network preset", false, false,
                     false},
        StartFailure{
            "ProbePresetOfAnotherControlPlane",
            [](ModelFixture& f) { rewriteProbePreset(f, "control", "https://127.0.0.1:8443/"); },
            "The probe.v1 preset names another network than the app's network preset.", true, false,
            false},
        StartFailure{"NoProbePreset", [](ModelFixture& f) { removeFile(f, "probe-network.json"); },
                     "This app bundle has no probe.v1 preset", true, false, false},
        StartFailure{"DataFolderCannotBeMade",
                     [](ModelFixture& f) { apptest::writeText(f.data(), "a file, not a folder"); },
                     "Not a directory", true, true, false},
        StartFailure{"NoDaemonInTheBundle",
                     [](ModelFixture& f) {
                       std::filesystem::remove(f.root() +
                                               "/libexec/velmo-korvex/velmo-desktop-node");
                     },
                     "The node is missing from this app bundle (", true, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A preset file that is no regular file is refused without blocking: a dangling link is no
// preset, anything else one that cannot be read.
std::vector<StartFailure> specialPresetFiles() {
  using testsupport::Planted;
  std::vector<StartFailure> cases;
  for (const bool probe : {false, true}) {
    for (const Planted kind :
         {Planted::kFifo, Planted::kFolder, Planted::kDanglingLink, Planted::kLinkToDevice}) {
      const std::string name = std::string(probe ? "ProbePresetIs" : "NetworkPresetIs") +
                               (kind == Planted::kFifo           ? "AFifo"
                                : kind == Planted::kFolder       ? "AFolder"
                                : kind == Planted::kDanglingLink ? "ADanglingLink"
                                                                 : "ALinkToADevice");
      const char* file = probe ? "probe-network.json" : "network.json";
      const char* fatal =
          kind == Planted::kDanglingLink
              ? (probe ? "This app bundle has no probe.v1 preset"
                       : "This app bundle has no network preset")
              : (probe ? "The probe.v1 preset could not be read: Not a regular file"
                       : "The network preset could not be read: Not a regular file");
      cases.push_back(StartFailure{name,
                                   [file, kind](ModelFixture& f) {
                                     removeFile(f, file);
                                     ASSERT_TRUE(testsupport::Plant(
                                         kind, f.root() + "/share/velmo-korvex/" + file));
                                   },
                                   fatal, probe, false, false});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(SpecialFiles, AppModelStartFailureTest,
                         ::testing::ValuesIn(specialPresetFiles()),
                         [](const auto& info) { return info.param.name; });

// The preset files the daemon is started with are the ones the start-up loaded and checked,
// even when the bundle no longer holds one by then: the identity run here takes the probe.v1
// preset away.
TEST_F(AppModelTest, TheDaemonIsStartedOnThePresetFilesThatWereLoaded) {
  const std::string daemon = m_dir.File("daemon.sh");
  ASSERT_TRUE(testsupport::WriteFile(
      daemon,
      std::string("#!/bin/sh\n"
                  "case \" $* \" in *\" -identity \"*)\n"
                  "  rm \"$(dirname \"$0\")/../../share/velmo-korvex/probe-network.json\";;\n"
                  "esac\n"
                  "exec '") +
          testsupport::kFakeDaemon + "' \"$@\"\n"));
  ASSERT_EQ(::chmod(daemon.c_str(), 0755), 0);
  auto f = fixture({.daemon = daemon});
  ASSERT_TRUE(f->bootstrap("record " + records() + "\n"));
  ASSERT_TRUE(apptest::waitFor([&] { return testsupport::readRecords(records()).size() == 2; },
                               std::chrono::seconds(10)));
  ASSERT_FALSE(exists(f->root() + "/share/velmo-korvex/probe-network.json"));
  EXPECT_THAT(testsupport::readRecords(records())[1].argv,
              ::testing::Contains("-probe-network=" + f->root() +
                                  "/share/velmo-korvex/probe-network.json"));
}

TEST_F(AppModelTest, IdentityFailureIsFatal) {
  auto f = fixture();
  EXPECT_FALSE(f->bootstrap("identity-err  no key for you \nidentity-exit 1\n"));
  EXPECT_EQ(f->model().fatal(), std::optional<std::string>(
                                    "Could not create or read the node identity: no key for you"));
  EXPECT_EQ(f->model().supervisor().state(), SupervisorState::stopped());
}

// The identity run leaves the window live: the start-up goes on from the event loop once the
// NodeID has come, and until then the model claims no more than it knows.
TEST_F(AppModelTest, BootstrapGoesOnWhenTheNodeIdArrives) {
  ModelFixture::Setup setup;
  // A run that held its caller would end at this limit without a NodeID.
  setup.periods.supervisor.identityLimit = std::chrono::seconds(2);
  auto f = fixture(setup);
  apptest::writeText(f->nodeDir() + "/fake-daemon.scenario", "identity-after go\n");
  AppModel& m = f->model();
  int changes = 0;
  QObject counting;  // goes before `changes` does
  QObject::connect(&m, &AppModel::changed, &counting, [&] { ++changes; });

  m.bootstrap();
  EXPECT_FALSE(m.fatal());
  EXPECT_FALSE(m.identity());
  EXPECT_EQ(m.nodeID(), std::nullopt) << "the Node ID shows its placeholder";
  EXPECT_EQ(m.supervisor().state(), SupervisorState::stopped());
  EXPECT_EQ(m.environmentName(), "Velmo Devnet");
  EXPECT_GE(changes, 1) << "the views learn of the presets at once";

  apptest::writeText(f->nodeDir() + "/go", "");
  ASSERT_TRUE(apptest::waitFor([&] { return m.fatal() || m.supervisor().state().isRunning(); },
                               std::chrono::seconds(20)));
  EXPECT_FALSE(m.fatal());
  EXPECT_EQ(m.identity(), std::optional<std::string>(testsupport::kFakeNodeID));
}

TEST_F(AppModelTest, AQuitDuringTheIdentityRunEndsTheStartUp) {
  ModelFixture::Setup setup;
  setup.periods.supervisor.identityLimit = std::chrono::seconds(2);
  auto f = fixture(setup);
  apptest::writeText(f->nodeDir() + "/fake-daemon.scenario",
                     "record " + records() + "\nidentity-after go\n");
  AppModel& m = f->model();
  m.bootstrap();
  ASSERT_TRUE(apptest::waitFor([&] { return !testsupport::readRecords(records()).empty(); },
                               std::chrono::seconds(10)));
  m.stopForQuit();
  apptest::writeText(f->nodeDir() + "/go", "");
  apptest::waitFor([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_FALSE(m.fatal());
  EXPECT_FALSE(m.identity());
  EXPECT_EQ(m.supervisor().state(), SupervisorState::stopped());
  EXPECT_EQ(testsupport::readRecords(records()).size(), 1u) << "no daemon after the quit";
}

TEST_F(AppModelTest, StatusReadsFollowTheFileAndClearOnAnythingUnreadable) {
  auto f = fixture();
  ASSERT_TRUE(f->bootstrap());
  AppModel& m = f->model();
  int changes = 0;
  QObject counting;  // goes before `changes` does
  QObject::connect(&m, &AppModel::changed, &counting, [&] { ++changes; });

  f->showStatus(apptest::runningStatus());
  ASSERT_TRUE(m.status());
  EXPECT_EQ(m.overview().nodeLine, "Running");
  EXPECT_EQ(m.overview().verifiedPeers, 1);
  // An equal document is published again: the views follow every read.
  f->showStatus(apptest::runningStatus());
  EXPECT_EQ(changes, 2);

  // Another schema, a document cut short, a file larger than any status, none at all: no
  // status, never the last good one.
  auto other = apptest::runningStatus();
  other["schema"] = "velmo-korvex/desktop-node-status@2";
  for (const std::string& text : {other.dump(), apptest::runningStatus().dump().substr(0, 300),
                                  std::string(2 * 1024 * 1024 + 1, ' ')}) {
    f->showStatus(apptest::runningStatus());
    ASSERT_TRUE(m.status());
    f->showStatusText(text);
    EXPECT_FALSE(m.status());
    EXPECT_EQ(m.overview().nodeLine, "Starting…");
  }
  f->showStatus(apptest::runningStatus());
  f->clearStatus();
  EXPECT_FALSE(m.status());
}

// The status document is read without blocking whatever stands in its place: only a
// regular file (through a link too) is a document.
TEST_F(AppModelTest, StatusThatIsNoRegularFileReadsAsNone) {
  using testsupport::Planted;
  auto f = fixture();
  ASSERT_TRUE(f->bootstrap());
  AppModel& m = f->model();
  const std::string path = f->data() + "/node/v2/status.json";
  const std::string elsewhere = m_dir.File("elsewhere.json");
  for (const Planted kind : testsupport::kEveryPlanted) {
    SCOPED_TRACE(testsupport::NameOf(kind));
    f->showStatus(apptest::runningStatus());
    ASSERT_TRUE(m.status());
    testsupport::Unplant(path);
    testsupport::Unplant(elsewhere);
    if (kind == Planted::kLinkToFile) {
      apptest::writeText(elsewhere, apptest::runningStatus().dump());
    }
    ASSERT_TRUE(testsupport::Plant(kind, path, elsewhere));
    testsupport::Watchdog dog([&] { testsupport::ReleaseFifo(path); });
    f->readStatus();
    EXPECT_FALSE(dog.Fired()) << "the read blocked";
    EXPECT_EQ(m.status().has_value(), kind == Planted::kLinkToFile);
    testsupport::Unplant(path);
  }
}

TEST_F(AppModelTest, TheSameBytesAgainKeepTheStatusTheyWereDecodedTo) {
  auto f = fixture();
  ASSERT_TRUE(f->bootstrap());
  AppModel& m = f->model();
  int changes = 0;
  QObject counting;  // goes before `changes` does
  QObject::connect(&m, &AppModel::changed, &counting, [&] { ++changes; });
  const std::string text = apptest::runningStatus().dump();
  f->showStatusText(text);
  ASSERT_TRUE(m.status());
  // The peers' storage tells one decoding from the next.
  const NodeStatus::Peer* held = m.status()->peers.data();
  ASSERT_NE(held, nullptr);
  // Read again, still published, not decoded again.
  f->showStatusText(text);
  EXPECT_EQ(m.status()->peers.data(), held);
  EXPECT_EQ(changes, 2);
  // Other bytes are read afresh, and a missing file is no status.
  auto later = apptest::runningStatus();
  later["updated_at"] = 1700000102;
  f->showStatus(later);
  EXPECT_EQ(m.status()->updatedAt, 1700000102);
  f->clearStatus();
  EXPECT_FALSE(m.status());
  f->showStatusText(text);
  EXPECT_EQ(m.status()->updatedAt, 1700000100);
}

// The tick only starts the read: the file is read and decoded off the main thread, and
// the result is applied from the event loop, with its `changed`.
TEST_F(AppModelTest, TheTickReturnsBeforeItsReadIsApplied) {
  auto f = fixture();
  ASSERT_TRUE(f->bootstrap());
  AppModel& m = f->model();
  f->showStatus(apptest::runningStatus());
  int changes = 0;
  QObject counting;  // goes before `changes` does
  QObject::connect(&m, &AppModel::changed, &counting, [&] { ++changes; });
  auto later = apptest::runningStatus();
  later["updated_at"] = 1700000102;
  apptest::writeText(f->data() + "/node/v2/status.json", later.dump());

  m.readStatus();
  EXPECT_TRUE(m.readingStatus());
  ASSERT_TRUE(m.status());
  EXPECT_EQ(m.status()->updatedAt, 1700000100);
  EXPECT_EQ(changes, 0);
  ASSERT_TRUE(f->awaitStatusRead());
  ASSERT_TRUE(m.status());
  EXPECT_EQ(m.status()->updatedAt, 1700000102);
  EXPECT_EQ(changes, 1);
}

// A read under way when the quit begins is never applied.
TEST_F(AppModelTest, AReadUnderWayAtTheQuitIsNotApplied) {
  auto f = fixture();
  ASSERT_TRUE(f->bootstrap());
  AppModel& m = f->model();
  f->clearStatus();
  apptest::writeText(f->data() + "/node/v2/status.json", apptest::runningStatus().dump());
  m.readStatus();
  m.readStatus();
  m.stopForQuit();
  ASSERT_TRUE(f->awaitStatusRead());
  EXPECT_FALSE(m.status());
}

TEST_F(AppModelTest, DerivedValuesFallBackInOrder) {
  auto f = fixture({.info = {{"VelmoNodeBinaryVersion", ""}}});
  AppModel& m = f->model();
  // Before anything is known.
  EXPECT_EQ(m.nodeID(), std::nullopt);
  EXPECT_EQ(m.environmentName(), "Velmo DEV");
  EXPECT_EQ(m.nodeBinaryVersion(), "");  // present in the info, even empty

  ASSERT_TRUE(f->bootstrap());
  EXPECT_EQ(m.environmentName(), "Velmo Devnet");  // the preset's name
  auto doc = apptest::runningStatus();
  doc["node"]["node_id"] = "";
  f->showStatus(doc);
  // An empty NodeID in the status falls back to the identity run's.
  EXPECT_EQ(m.nodeID(), std::optional<std::string>(testsupport::kFakeNodeID));
  f->showStatus(apptest::runningStatus());
  EXPECT_EQ(m.nodeID(), std::optional<std::string>(kNodeID));
}

TEST_F(AppModelTest, NodeBinaryVersionWithoutTheInfoKey) {
  auto f = fixture();
  AppModel& m = f->model();
  EXPECT_EQ(m.nodeBinaryVersion(), "dev");
  ASSERT_TRUE(f->bootstrap());
  f->showStatus(apptest::runningStatus());
  EXPECT_EQ(m.nodeBinaryVersion(), "1.0.0");
}

TEST_F(AppModelTest, TheStatusTimerReadsUntilTheQuitStopsItAndTheDaemon) {
  ModelFixture::Setup setup;
  setup.periods.statusPoll = std::chrono::milliseconds(20);
  auto f = fixture(setup);
  ASSERT_TRUE(f->bootstrap());
  AppModel& m = f->model();
  apptest::writeText(f->data() + "/node/v2/status.json", apptest::runningStatus().dump());
  ASSERT_TRUE(apptest::waitFor([&] { return m.status().has_value(); }, std::chrono::seconds(5)));

  m.stopForQuit();
  EXPECT_EQ(m.supervisor().state(), SupervisorState::stopped());
  int changes = 0;
  QObject counting;  // goes before `changes` does
  QObject::connect(&m, &AppModel::changed, &counting, [&] { ++changes; });
  apptest::waitFor([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(changes, 0) << "the status timer still runs";
}

TEST_F(AppModelTest, LogAndFolderOpenThroughTheWorkspace) {
  auto f = fixture();
  f->model().openLog();
  f->model().revealNodeFolder();
  EXPECT_THAT(f->workspace().requests(),
              ElementsAre(FakeWorkspace::Request{FakeWorkspace::Request::Kind::file,
                                                 f->data() + "/node/v2/node.log"},
                          FakeWorkspace::Request{FakeWorkspace::Request::Kind::folder,
                                                 f->data() + "/node/v2"}));
}

// Every read of the status document held by the file system (a network home whose server
// lags): the model answers meanwhile and keeps its last document, the timer's ticks start no
// second read, a command's time-out still comes, and the held read is applied when it ends.
TEST_F(AppModelTest, AStatusReadTheFileSystemHoldsLeavesTheModelAnswering) {
  auto disk = std::make_shared<HeldGate>();
  disk->open();
  ModelFixture::Setup setup;
  setup.periods.statusPoll = std::chrono::milliseconds(20);
  setup.readStatusFile = [disk](const std::string& path, std::size_t cap) {
    disk->pass();
    return readFileCapped(path, cap);
  };
  auto f = fixture(setup);
  ASSERT_TRUE(f->bootstrap());
  AppModel& m = f->model();
  f->showStatus(apptest::runningStatus());
  ASSERT_TRUE(m.status());

  disk->close();
  // Lets a model that waits for the file system go on, to fail rather than hang.
  testsupport::Watchdog dog([&] { disk->open(); }, std::chrono::seconds(8));
  const int before = disk->entered();
  auto later = apptest::runningStatus();
  later["updated_at"] = 1700000102;
  later["pid"] = m.supervisor().state().pid;
  apptest::writeText(f->data() + "/node/v2/status.json", later.dump());
  ASSERT_TRUE(
      apptest::waitFor([&] { return disk->entered() == before + 1; }, std::chrono::seconds(5)));
  m.contribute(ContributionPanel::Action::join);
  ASSERT_TRUE(m.pendingAction());
  f->clock().advance(std::chrono::seconds(61));
  ASSERT_TRUE(
      apptest::waitFor([&] { return m.actionMessage().has_value(); }, std::chrono::seconds(5)))
      << "the time-out waited for the read";
  EXPECT_EQ(m.actionMessage(),
            std::optional<std::string>("Join Velmo Korvex: the node did not answer. Check the "
                                       "Activity log."));
  ASSERT_TRUE(m.status());
  EXPECT_EQ(m.status()->updatedAt, 1700000100) << "the last document stays";
  EXPECT_EQ(disk->entered(), before + 1) << "one read at a time";
  EXPECT_FALSE(dog.Fired()) << "the model waited for the file system";

  disk->open();
  ASSERT_TRUE(apptest::waitFor([&] { return m.status() && m.status()->updatedAt == 1700000102; },
                               std::chrono::seconds(5)));
}

// A daemon whose output runs away (a wrapper writing as fast as it can): node.log stays
// within its 8 MiB and what a few ticks of the poll add, cut back while the daemon runs.
TEST_F(AppModelTest, NodeLogStaysWithinItsLimitWhileTheDaemonsOutputRunsAway) {
  constexpr std::uintmax_t kLimit = 8 * 1024 * 1024;
  ModelFixture::Setup setup;
  setup.periods.statusPoll = std::chrono::milliseconds(50);
  auto f = fixture(setup);
  // 50 MiB a second.
  ASSERT_TRUE(f->bootstrap("spew 1048576 20\n"));
  const std::string log = f->data() + "/node/v2/node.log";
  std::uintmax_t largest = 0;
  int cuts = 0;
  std::uintmax_t last = 0;
  apptest::waitFor(
      [&] {
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(log, ec);
        if (ec) return false;
        if (size < last) ++cuts;
        last = size;
        largest = std::max(largest, size);
        return false;
      },
      std::chrono::milliseconds(1500));
  EXPECT_GE(cuts, 1);
  EXPECT_LE(largest, 2 * kLimit);
}

}  // namespace
}  // namespace vk
