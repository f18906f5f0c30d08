// What the cards built from the status document show while the app starts its node: from the
// start-up until the new daemon's own document they keep what they showed when the start
// began (their forms without a status at the app's start, the last daemon's document through
// Restart node), whatever earlier documents the file holds meanwhile; and the NodeID, which
// the last run's identity run gave, from the model's creation on. Over a real install tree
// with the fake daemon as the bundle's node.
#include <gtest/gtest.h>

#include <QObject>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "desktop/core/cards.h"
#include "desktop/model/app_model.h"
#include "desktop/testing/model_fixture.h"
#include "testsupport/fake_daemon/fake_daemon.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using apptest::ModelFixture;

// Everything the cards built from the status document show.
struct Cards {
  NetworkCard network;
  std::string networkLine;
  OwnerPanel owner;
  ContributionPanel contribution;
  ContributionCard contributionCard;
  bool lastKnown = false;
  friend bool operator==(const Cards&, const Cards&) = default;

  static Cards of(const AppModel& m) {
    return {m.networkCard(),
            m.overview().networkLine,
            m.owner(),
            m.contribution(),
            ContributionCard::derive(m.cardStatus(), m.tier()),
            m.showsLastKnown()};
  }
};

// Counts the model's changes whose cards differ from `held`, while it is armed.
class CardWatch {
 public:
  explicit CardWatch(const AppModel& model) : m_model(model) {
    QObject::connect(&model, &AppModel::changed, &m_guard, [this] {
      if (m_held && Cards::of(m_model) != *m_held) ++m_turns;
    });
  }
  void hold(Cards cards) { m_held = std::move(cards); }
  void release() { m_held.reset(); }
  int turns() const { return m_turns; }

 private:
  const AppModel& m_model;
  std::optional<Cards> m_held;
  int m_turns = 0;
  QObject m_guard;  // goes before what its slot reads
};

class AppModelCardsTest : public ::testing::Test {
 protected:
  std::unique_ptr<ModelFixture> fixture(ModelFixture::Setup setup = {}) {
    setup.daemon = testsupport::kFakeDaemon;
    setup.periods.statusPoll = 1h;
    return std::make_unique<ModelFixture>(m_dir.path(), setup);
  }
  // A running daemon's document that every card tells of: a joined contribution and an
  // owner not bound yet.
  static nlohmann::json live(std::int64_t pid = 4242, const std::string& state = "running") {
    auto doc = apptest::runningStatus();
    doc["pid"] = pid;
    doc["state"] = state;
    doc["contribution"] = apptest::contributionBlock("JOINED");
    doc["owner"] = apptest::ownerBlock("NOT_BOUND");
    return doc;
  }
  std::string statusFile() const { return m_dir.path() + "/data/node/v2/status.json"; }
  std::string keyFile() const { return DataPaths{m_dir.path() + "/data"}.wallet(); }

  testsupport::TempDir m_dir;
};

// The last run's documents lie in the file: its final one and then an orphan's running one.
// The window showed the cards' forms without a status at its first paint, so they stay
// until the new daemon has written past its first document.
TEST_F(AppModelCardsTest, TheStartUpShowsTheFormsWithoutAStatusUntilTheNewDaemonsDocument) {
  apptest::writeText(statusFile(), live(4242, "stopped").dump());
  auto f = fixture();
  AppModel& m = f->model();
  apptest::writeText(f->nodeDir() + "/fake-daemon.scenario", "");
  // The start-up's first steps load the presets (which name the network) at once.
  m.bootstrap();
  const Cards first = Cards::of(m);
  EXPECT_EQ(first.network.state, "Connecting…");
  EXPECT_EQ(first.owner.headline, "Starts with the node");
  EXPECT_EQ(first.contribution.headline, "Starts with the node");
  EXPECT_FALSE(first.lastKnown);
  CardWatch watch(m);
  watch.hold(first);

  ASSERT_TRUE(apptest::waitFor([&] { return m.supervisor().state().isRunning(); }, 20s));
  ASSERT_TRUE(f->awaitStatusRead());
  ASSERT_TRUE(m.status()) << "the file's document was read";
  f->showStatusText(live(4343).dump());
  EXPECT_TRUE(m.status()->state == "running");
  f->showStatus(live(0, "starting"));
  EXPECT_FALSE(m.cardStatus());
  EXPECT_EQ(watch.turns(), 0);
  EXPECT_EQ(Cards::of(m), first);

  watch.release();
  f->showStatus(live());
  const Cards now = Cards::of(m);
  EXPECT_EQ(now.network.state, "Connected");
  EXPECT_EQ(now.networkLine, "Connected to Velmo Devnet");
  EXPECT_TRUE(now.owner.available);
  EXPECT_EQ(now.contribution.state, "JOINED");
  EXPECT_FALSE(now.lastKnown);
}

// Restart node: from the press on the cards show what they showed of the daemon that ran, as
// its last known state, through its last words, the launch and the new daemon's first
// document; its next document is the new daemon's word.
TEST_F(AppModelCardsTest, RestartNodeHoldsWhatTheCardsShowedUntilTheNewDaemonsDocument) {
  auto f = fixture();
  AppModel& m = f->model();
  ASSERT_TRUE(f->bootstrap());
  f->showStatus(live());
  const std::int32_t old = m.supervisor().state().pid;
  Cards held = Cards::of(m);
  ASSERT_TRUE(held.owner.available);
  ASSERT_FALSE(held.lastKnown);
  held.lastKnown = true;
  CardWatch watch(m);
  watch.hold(held);

  m.restartNode();
  EXPECT_EQ(Cards::of(m), held);
  // Its last words, which the file may hold before the new daemon writes.
  f->showStatus(live(0, "stopped"));
  ASSERT_TRUE(apptest::waitFor(
      [&] { return m.supervisor().state().isRunning() && m.supervisor().state().pid != old; },
      20s));
  f->readStatus();
  EXPECT_EQ(m.overview().nodeLine, "Starting…");
  f->showStatus(live(0, "starting"));
  EXPECT_EQ(watch.turns(), 0);
  EXPECT_EQ(Cards::of(m), held);

  watch.release();
  auto stale = live();
  stale["network"]["state"] = "stale";
  f->showStatus(stale);
  EXPECT_EQ(m.networkCard().state, "Not connected");
  EXPECT_FALSE(m.showsLastKnown());
  EXPECT_EQ(m.cardStatus()->pid, m.supervisor().state().pid);
}

// The identity run answers a few hundred milliseconds after the window's first paint; the
// NodeID the last run learned for the same key file stands in until then.
TEST_F(AppModelCardsTest, TheNodeIDTheLastRunLearnedIsShownUntilThisRunsIdentityAnswers) {
  const std::string known = testsupport::kFakeNodeID;
  const std::string other = "0x" + std::string(64, 'b');
  const struct {
    const char* what;
    std::map<std::string, std::string> stored;
    std::optional<std::string> shown;
  } cases[] = {
      {"the first run", {}, std::nullopt},
      {"learned for this key file", {{"nodeID", known}, {"nodeIDKeyFile", keyFile()}}, known},
      {"learned for another key file",
       {{"nodeID", known}, {"nodeIDKeyFile", "/elsewhere"}},
       std::nullopt},
      {"no NodeID", {{"nodeID", "0xABC"}, {"nodeIDKeyFile", keyFile()}}, std::nullopt},
      {"no key file", {{"nodeID", known}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ModelFixture::Setup setup;
    setup.storedTexts = c.stored;
    auto f = fixture(setup);
    AppModel& m = f->model();
    EXPECT_EQ(m.nodeID(), c.shown);
    // This run's key is another one (a replaced key file): its own NodeID wins and is kept.
    ASSERT_TRUE(f->bootstrap("identity-out " + other + "\n"));
    EXPECT_EQ(m.nodeID(), other);
    EXPECT_EQ(f->defaults().stringValue("nodeID"), other);
    EXPECT_EQ(f->defaults().stringValue("nodeIDKeyFile"), keyFile());
  }
}

// An identity run that fails leaves no NodeID to show, not even the one learned before: the
// key file it read may be another.
TEST_F(AppModelCardsTest, AFailedIdentityRunShowsNoNodeID) {
  ModelFixture::Setup setup;
  setup.storedTexts = {{"nodeID", testsupport::kFakeNodeID}, {"nodeIDKeyFile", keyFile()}};
  auto f = fixture(setup);
  AppModel& m = f->model();
  EXPECT_EQ(m.nodeID(), testsupport::kFakeNodeID);
  EXPECT_FALSE(f->bootstrap("identity-err no key\nidentity-exit 1\n"));
  EXPECT_EQ(m.nodeID(), std::nullopt);
  EXPECT_EQ(f->defaults().stringValue("nodeID"), testsupport::kFakeNodeID);
}

}  // namespace
}  // namespace vk
