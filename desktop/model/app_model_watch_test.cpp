// What the app model makes of a daemon that goes quiet (a document that stops changing is
// shown as old, from the app's own clock) and of a daemon that writes why it cannot run and
// exits (the reason shows while the supervisor waits to start it again). Over a real install
// tree with the fake daemon as the bundle's node; the fake clock stands in for the waits.
#include <gtest/gtest.h>

#include <QObject>
#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

#include "desktop/model/app_model.h"
#include "desktop/testing/model_fixture.h"
#include "testsupport/fake_daemon/fake_daemon.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using apptest::ModelFixture;

class AppModelWatchTest : public ::testing::Test {
 protected:
  // The model on the fake daemon, the poll's tick an hour (only the test reads), a daemon
  // that exits started again after `restartDelay`.
  std::unique_ptr<ModelFixture> fixture(std::chrono::milliseconds restartDelay = 5s) {
    ModelFixture::Setup setup;
    setup.daemon = testsupport::kFakeDaemon;
    setup.periods.statusPoll = 1h;
    setup.periods.supervisor.firstRestartDelay = restartDelay;
    return std::make_unique<ModelFixture>(m_dir.path(), setup);
  }
  // The same, started.
  std::unique_ptr<ModelFixture> started() {
    auto f = fixture();
    if (!f->bootstrap()) ADD_FAILURE() << "the daemon did not start";
    return f;
  }
  // The running daemon's next document: only its time stamp differs from the last.
  static nlohmann::json rewritten(std::int64_t updatedAt) {
    auto doc = apptest::runningStatus();
    doc["updated_at"] = updatedAt;
    return doc;
  }

  testsupport::TempDir m_dir;
};

TEST_F(AppModelWatchTest, ADocumentThatStopsChangingIsShownAsOld) {
  auto f = started();
  AppModel& m = f->model();
  f->showStatus(rewritten(1700000100));
  ASSERT_EQ(m.overview().nodeLine, "Running");
  // The daemon rewrites every 5 s: the same bytes read again for a while are nothing yet.
  f->clock().advance(29s);
  f->readStatus();
  EXPECT_EQ(m.overview().nodeLine, "Running");
  EXPECT_FALSE(m.showsLastKnown());

  f->clock().advance(1s);
  f->readStatus();
  EXPECT_EQ(m.overview().nodeLine, "Running — no status for 30 s");
  EXPECT_EQ(m.overview().nodeTone, Tone::warning);
  EXPECT_TRUE(m.showsLastKnown());
  f->clock().advance(95s);
  f->readStatus();
  EXPECT_EQ(m.overview().nodeLine, "Running — no status for 2 min");
  // The cards still show what it last said.
  EXPECT_EQ(m.overview().networkLine, "Connected to Velmo Devnet");

  // A new document and it is all gone.
  f->showStatus(rewritten(1700000105));
  EXPECT_EQ(m.overview().nodeLine, "Running");
  EXPECT_EQ(m.overview().nodeTone, Tone::good);
  EXPECT_FALSE(m.showsLastKnown());
}

// The daemon's own time stamps play no part: a document from a clock far ahead is as new as
// its bytes, and one whose stamp stands still while the rest changes is new too.
TEST_F(AppModelWatchTest, OnlyTheAppsClockAndTheBytesCount) {
  auto f = started();
  AppModel& m = f->model();
  f->showStatus(rewritten(2'000'000'000));
  f->clock().advance(20s);
  auto same = rewritten(2'000'000'000);
  same["network"]["last_attempt_at"] = 1700000200;
  f->showStatus(same);
  f->clock().advance(20s);
  f->readStatus();
  EXPECT_EQ(m.overview().nodeLine, "Running");
  f->clock().advance(10s);
  f->readStatus();
  EXPECT_EQ(m.overview().nodeLine, "Running — no status for 30 s");
}

// A daemon that never writes its first document: counted from its start. The document in
// the file is an earlier run's, which the cards did not show at the app's start: they keep
// their forms without a status, which claim nothing.
TEST_F(AppModelWatchTest, ADaemonQuietSinceItsStartIsCountedFromIt) {
  auto f = fixture();
  auto earlier = apptest::runningStatus();
  earlier["pid"] = 4242;
  apptest::writeText(f->data() + "/node/v2/status.json", earlier.dump());
  ASSERT_TRUE(f->bootstrap());
  AppModel& m = f->model();
  f->clock().advance(45s);
  f->readStatus();
  EXPECT_EQ(m.overview().nodeLine, "Starting… — no status for 45 s");
  EXPECT_FALSE(m.showsLastKnown());
  EXPECT_EQ(m.overview().networkLine, "Connecting…");
  f->clearStatus();
  EXPECT_EQ(m.overview().nodeLine, "Starting… — no status for 45 s");
  EXPECT_FALSE(m.showsLastKnown());
  // Its first document.
  f->showStatus(apptest::runningStatus());
  EXPECT_EQ(m.overview().nodeLine, "Running");
}

// A read that never comes back must not keep the line live: the model wakes the views by
// itself when the quiet begins.
TEST_F(AppModelWatchTest, TheLineTurnsWithoutAStatusRead) {
  auto f = started();
  AppModel& m = f->model();
  f->showStatus(rewritten(1700000100));
  f->clock().advance(29900ms);
  f->readStatus();
  ASSERT_EQ(m.overview().nodeLine, "Running");
  f->clock().advance(1s);
  bool woken = false;
  QObject guard;  // goes before `woken` does
  QObject::connect(&m, &AppModel::changed, &guard, [&] { woken = true; });
  EXPECT_TRUE(apptest::waitFor([&] { return woken; }, 5s));
  EXPECT_FALSE(m.readingStatus());
  EXPECT_EQ(m.overview().nodeLine, "Running — no status for 30 s");
}

constexpr const char* kModeError =
    "identity: wallet is readable by other users (mode 644); it must be 0600 — fix the mode, "
    "the key is kept as is";

TEST_F(AppModelWatchTest, ADaemonInARestartLoopSaysWhy) {
  auto f = fixture(1h);
  AppModel& m = f->model();
  f->bootstrap("status " + apptest::errorDocumentLine(kModeError) + "\nexit 1 100\n");
  ASSERT_TRUE(apptest::waitFor(
      [&] { return m.supervisor().state() == SupervisorState::backoff(3600, 1); }, 20s));
  // Read at once when the daemon went, not at the next tick.
  ASSERT_TRUE(apptest::waitFor([&] { return !m.overview().nodeDetail.empty(); }, 5s));
  const Overview overview = m.overview();
  EXPECT_EQ(overview.nodeLine, std::string("Restarting in 3600 s: ") + kModeError);
  EXPECT_EQ(overview.nodeHeadline(), "Restarting in 3600 s:");
  EXPECT_EQ(overview.nodeDetail, kModeError);
  EXPECT_EQ(overview.nodeTone, Tone::warning);
}

// The file may hold an error document of an earlier run: it says nothing of a daemon that
// went without writing one. Then a start that succeeds ends the reason.
TEST_F(AppModelWatchTest, TheReasonIsOnlyThatDaemonsOwn) {
  auto f = fixture(1s);
  AppModel& m = f->model();
  // An earlier run's error, as it was left in the file.
  apptest::writeText(f->data() + "/node/v2/status.json",
                     apptest::errorDocumentLine(kModeError, "4242"));
  f->bootstrap("exit 1 100\n");
  ASSERT_TRUE(apptest::waitFor(
      [&] { return m.supervisor().state().kind == SupervisorState::Kind::backoff; }, 20s));
  ASSERT_TRUE(f->awaitStatusRead());
  ASSERT_TRUE(m.status());
  EXPECT_EQ(m.status()->error, kModeError);
  // (The next start may already be under way: the detail is empty in every state.)
  EXPECT_EQ(m.overview().nodeDetail, "");

  // The daemon now writes why before it goes.
  testsupport::writeScenario(
      f->nodeDir(), "status " + apptest::errorDocumentLine("runtime: no space left on device") +
                        "\nexit 1 100\n");
  ASSERT_TRUE(apptest::waitFor(
      [&] { return m.overview().nodeDetail == "runtime: no space left on device"; }, 20s));
  // And now it runs: the reason goes with its first document.
  testsupport::writeScenario(f->nodeDir(), "");
  ASSERT_TRUE(apptest::waitFor([&] { return m.supervisor().state().isRunning(); }, 20s));
  EXPECT_EQ(m.overview().nodeDetail, "");
  f->showStatus(apptest::runningStatus());
  EXPECT_EQ(m.overview().nodeLine, "Running");
  EXPECT_EQ(m.overview().nodeDetail, "");
}

}  // namespace
}  // namespace vk
