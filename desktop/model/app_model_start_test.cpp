// The node line while the app starts its node: from the model's creation through the identity
// run, an orphan's stop and the launch, with the last daemon's document still in the file; and
// the quick reads that take the new daemon's first documents. Over a real install tree with the
// fake daemon as the bundle's node.
#include <gtest/gtest.h>

#include <QObject>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "desktop/model/app_model.h"
#include "desktop/testing/model_fixture.h"
#include "testsupport/fake_daemon/fake_daemon.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using apptest::ModelFixture;

// Every node line the model offered, from its creation on, each once in a row.
class NodeLines {
 public:
  explicit NodeLines(AppModel& model) : m_model(model) {
    take();
    QObject::connect(&model, &AppModel::changed, &m_guard, [this] { take(); });
  }
  const std::vector<std::string>& lines() const { return m_lines; }

 private:
  void take() {
    std::string line = m_model.overview().nodeLine;
    if (m_lines.empty() || m_lines.back() != line) m_lines.push_back(std::move(line));
  }
  AppModel& m_model;
  std::vector<std::string> m_lines;
  QObject m_guard;  // goes before the lines do
};

class AppModelStartTest : public ::testing::Test {
 protected:
  std::unique_ptr<ModelFixture> fixture(ModelFixture::Setup setup = {}) {
    setup.daemon = testsupport::kFakeDaemon;
    return std::make_unique<ModelFixture>(m_dir.path(), setup);
  }
  // The document the daemon with `pid` wrote, in `state`.
  static nlohmann::json documentOf(std::int64_t pid, const std::string& state) {
    auto doc = apptest::runningStatus();
    doc["pid"] = pid;
    doc["state"] = state;
    return doc;
  }
  std::string statusFile(const ModelFixture& f) const { return f.data() + "/node/v2/status.json"; }

  testsupport::TempDir m_dir;
};

TEST_F(AppModelStartTest, StartingFromTheModelsCreationThroughTheIdentityRun) {
  auto f = fixture();
  apptest::writeText(f->nodeDir() + "/fake-daemon.scenario", "identity-after go\n");
  AppModel& m = f->model();
  NodeLines seen(m);
  EXPECT_EQ(m.overview().nodeTone, Tone::working);
  m.bootstrap();
  // The identity run goes on: the event loop turns meanwhile.
  apptest::waitFor([] { return false; }, 100ms);
  EXPECT_EQ(m.supervisor().state(), SupervisorState::stopped());
  EXPECT_EQ(m.nodeState(), SupervisorState::starting());
  apptest::writeText(f->nodeDir() + "/go", "");
  ASSERT_TRUE(apptest::waitFor([&] { return m.supervisor().state().isRunning(); }, 20s));
  EXPECT_EQ(seen.lines(), std::vector<std::string>{"Starting…"});
  EXPECT_EQ(m.nodeState(), m.supervisor().state());

  // A real stop reads as one.
  m.stopForQuit();
  EXPECT_EQ(seen.lines(), (std::vector<std::string>{"Starting…", "Stopped"}));
}

TEST_F(AppModelStartTest, AFailedStartUpSaysWhy) {
  auto f = fixture();
  AppModel& m = f->model();
  NodeLines seen(m);
  EXPECT_FALSE(f->bootstrap("identity-err no key\nidentity-exit 1\n"));
  EXPECT_EQ(seen.lines(),
            (std::vector<std::string>{
                "Starting…", "Cannot start: Could not create or read the node identity: no key"}));
  EXPECT_EQ(m.nodeState(), SupervisorState::stopped());
}

// The pid file names a daemon of this key whose app has gone; it takes its time to stop.
TEST_F(AppModelStartTest, StartingWhileAnOrphanIsStopped) {
  ModelFixture::Setup setup;
  setup.periods.supervisor.orphanLimit = 300ms;
  auto f = fixture(setup);
  const NodeLayout& layout = f->model().supervisor().layout();
  f->processes().add(ProcessInfo{4242, 1, {layout.binary, "-wallet=" + layout.wallet}, "", 1},
                     /*ignoreTerm=*/true);
  apptest::writeText(layout.pidFile, "4242\n");
  // The orphan's last document.
  apptest::writeText(statusFile(*f), documentOf(4242, "running").dump());
  NodeLines seen(f->model());
  ASSERT_TRUE(f->bootstrap());
  ASSERT_FALSE(f->processes().entry(4242)->signals.empty()) << "the orphan was stopped";
  EXPECT_EQ(seen.lines(), std::vector<std::string>{"Starting…"});
  // Its document is not the new daemon's: the cards keep what they showed from the start on.
  EXPECT_EQ(f->model().overview().networkLine, "Connecting…");
  EXPECT_FALSE(f->model().cardStatus());
}

// After a quit the file holds the last daemon's final document until the new one writes.
TEST_F(AppModelStartTest, TheLastDaemonsFinalDocumentIsNotTheNewDaemonsStop) {
  auto f = fixture();
  apptest::writeText(statusFile(*f), documentOf(4242, "stopped").dump());
  AppModel& m = f->model();
  NodeLines seen(m);
  ASSERT_TRUE(f->bootstrap());
  ASSERT_TRUE(m.status());
  EXPECT_EQ(m.overview().nodeLine, "Starting…");
  EXPECT_EQ(m.overview().networkLine, "Connecting…");
  f->showStatus(documentOf(0, "starting"));
  EXPECT_EQ(m.overview().nodeLine, "Starting…");
  EXPECT_EQ(m.overview().networkLine, "Connecting…");
  f->showStatus(documentOf(0, "running"));
  EXPECT_EQ(m.overview().nodeLine, "Running");
  EXPECT_EQ(m.overview().networkLine, "Connected to Velmo Devnet");
  // Its own final document is its stop.
  f->showStatus(documentOf(0, "stopped"));
  EXPECT_EQ(m.overview().nodeLine, "Stopping…");
  EXPECT_EQ(seen.lines(), (std::vector<std::string>{"Starting…", "Running", "Stopping…"}));
}

// The poll's tick is an hour here: only the quick reads after a start can take a document.
class StartPollTest : public AppModelStartTest {
 protected:
  // The model started, with quick reads for `limit` after each start of the daemon.
  void start(std::chrono::milliseconds limit) {
    ModelFixture::Setup setup;
    setup.periods.statusPoll = 1h;
    setup.periods.startPoll = 20ms;
    setup.periods.startPollLimit = limit;
    m_f = fixture(setup);
    ASSERT_TRUE(m_f->bootstrap());
  }
  AppModel& model() { return m_f->model(); }
  pid_t daemon() { return model().supervisor().state().pid; }
  // Writes the document and waits for the model to take it by itself; whether it did.
  bool taken(const nlohmann::json& doc, std::chrono::milliseconds limit = 10s) {
    apptest::writeText(statusFile(*m_f), doc.dump());
    return apptest::waitFor(
        [&] {
          const auto& s = model().status();
          return s && s->pid == doc["pid"] && s->state == doc["state"];
        },
        limit);
  }

  std::unique_ptr<ModelFixture> m_f;
};

TEST_F(StartPollTest, TheNewDaemonsDocumentsAreReadUntilItRuns) {
  start(60s);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(taken(documentOf(daemon(), "starting")));
  EXPECT_EQ(model().overview().nodeLine, "Starting…");
  ASSERT_TRUE(taken(documentOf(daemon(), "running")));
  EXPECT_EQ(model().overview().nodeLine, "Running");
  // From here on only the poll reads.
  EXPECT_FALSE(taken(documentOf(daemon(), "stopped"), 500ms));

  // Each start of the daemon reads its first documents again.
  const pid_t before = daemon();
  model().restartNode();
  ASSERT_TRUE(apptest::waitFor([&] { return !model().busy(); }, 20s));
  ASSERT_NE(daemon(), before);
  EXPECT_EQ(model().overview().nodeLine, "Starting…");
  ASSERT_TRUE(taken(documentOf(daemon(), "running")));
  EXPECT_EQ(model().overview().nodeLine, "Running");
}

TEST_F(StartPollTest, ADaemonThatWritesNothingIsLeftToThePollAfterTheLimit) {
  start(300ms);
  if (HasFatalFailure()) return;
  apptest::waitFor([] { return false; }, 400ms);
  EXPECT_FALSE(taken(documentOf(daemon(), "running"), 500ms));
}

TEST_F(StartPollTest, TheLastDaemonsDocumentDoesNotEndTheQuickReads) {
  start(60s);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(taken(documentOf(4242, "running")));
  ASSERT_TRUE(taken(documentOf(4242, "stopped")));
  ASSERT_TRUE(taken(documentOf(daemon(), "running")));
  EXPECT_EQ(model().overview().nodeLine, "Running");
}

}  // namespace
}  // namespace vk
