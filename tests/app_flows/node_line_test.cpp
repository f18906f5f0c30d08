// The node line as a person sees it while the app starts its node, in the window's Overview and
// on the tray menu's first line, and the cards beside it, from the first paint on: a first
// start, a start after a quit (the last daemon's final document is still in the file) and a
// start that stops a daemon of the node's key left behind by an app that has gone; and the
// line of a node that cannot run:
// a daemon in a restart loop that says why, a start-up that failed until Restart node. The
// built daemon against an in-process
// control plane; the real app model, window and tray menu in the test process on the offscreen
// platform, made and started in the order of the app's entry. The status poll's tick is an hour
// here, so only the reads of the daemon's first documents can show it running. One test
// thread (the GUI thread); the devnet serves on its own threads.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <QAction>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/model/app_model.h"
#include "desktop/testing/model_fixture.h"
#include "desktop/views/app_actions.h"
#include "desktop/views/components/status_line.h"
#include "desktop/views/components/text_label.h"
#include "desktop/views/main_window.h"
#include "desktop/views/node_tab.h"
#include "desktop/views/overview_tab.h"
#include "desktop/views/tray_icon.h"
#include "devnet/control_plane.h"
#include "devnet/presets.h"
#include "tests/app_flows/devnet_app.h"
#include "tests/app_flows/shown_cards.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using apptest::waitFor;

// What the app and its daemon may take for one step on a loaded machine under the
// sanitizers: a limit, not a measurement.
constexpr std::chrono::milliseconds kPatience = 60s;

using flowtest::readAll;
using flowtest::shellQuoted;

bool alive(pid_t pid) {
  const std::string stat = readAll("/proc/" + std::to_string(pid) + "/stat");
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// Each node line shown, once in a row: the window's, and the tray's after its title.
struct Seen {
  std::vector<std::string> window;
  std::vector<std::string> tray;
  static void take(std::vector<std::string>& lines, const QString& line) {
    if (lines.empty() || lines.back() != line.toStdString()) lines.push_back(line.toStdString());
  }
};

// One run of the app over a data folder with the user's defaults: made as the app's entry
// makes it, the window on `tab`, its start-up on the next turn of the event loop.
class AppRun {
 public:
  AppRun(const std::string& bundle, const std::string& data, UserDefaults& defaults,
         std::chrono::milliseconds restartDelay = 5s, AppTab tab = AppTab::overview) {
    AppModel::Periods periods;
    periods.statusPoll = 1h;
    periods.supervisor.firstRestartDelay = restartDelay;
    m_model = std::make_unique<AppModel>(m_seams.deps(bundle, data, defaults), periods);
    m_model->setTab(tab);
    m_actions = std::make_unique<AppActions>(*m_model, m_seams.pasteboard);
    m_window = std::make_unique<MainWindow>(*m_model, m_seams.pasteboard, *m_actions,
                                            MainWindow::Options{[] { return true; }});
    m_cards.emplace(*m_window, *m_model);
    m_window->show();
    m_tray = std::make_unique<TrayIcon>(*m_model, *m_actions);
    // After the window's and the tray's own refreshes, so what they show is taken.
    QObject::connect(m_model.get(), &AppModel::changed, &m_guard, [this] { take(); });
    take();
    QTimer::singleShot(0, m_model.get(), [this] { m_model->bootstrap(); });
  }
  ~AppRun() {
    m_model->stopForQuit();
    m_tray.reset();
    m_window.reset();
    m_actions.reset();
  }

  AppModel& model() { return *m_model; }
  const AppModel& model() const { return *m_model; }
  MainWindow& window() { return *m_window; }
  TrayIcon& tray() { return *m_tray; }
  AppActions& actions() { return *m_actions; }
  const Seen& seen() const { return m_seen; }
  const flowtest::CardRecorder& cards() const { return *m_cards; }
  const MemoryLog& log() const { return m_seams.log; }
  // Until both show the daemon running; whether they did.
  bool waitRunning() {
    return waitFor(
        [&] {
          return m_window->overviewTab()->nodeLine()->text() == QStringLiteral("Running") &&
                 m_tray->titleLine()->text() == QStringLiteral("Velmo Korvex V2 — Running");
        },
        kPatience);
  }
  std::string report() const {
    std::string text = m_cards->report();
    for (const std::string& line : m_seams.log.lines()) text += "app log: " + line + "\n";
    return text + "node.log:\n" + readAll(m_model->paths().nodeLog());
  }

 private:
  void take() {
    Seen::take(m_seen.window, m_window->overviewTab()->nodeLine()->text());
    QString tray = m_tray->titleLine()->text();
    tray.remove(QStringLiteral("Velmo Korvex V2 — "));
    Seen::take(m_seen.tray, tray);
    m_cards->take();
  }

  flowtest::AppSeams m_seams;
  std::unique_ptr<AppModel> m_model;
  std::unique_ptr<AppActions> m_actions;
  std::unique_ptr<MainWindow> m_window;
  std::unique_ptr<TrayIcon> m_tray;
  Seen m_seen;
  std::optional<flowtest::CardRecorder> m_cards;
  QObject m_guard;  // goes before what its slot reads
};

class NodeLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto cp = devnet::ControlPlane::Start();
    ASSERT_TRUE(cp.ok()) << cp.error().text();
    m_cp = std::move(*cp);
    const std::string devnetDir = m_dir.File("devnet");
    std::filesystem::create_directories(devnetDir);
    auto presets = devnet::WritePresets(*m_cp, devnetDir);
    ASSERT_TRUE(presets.ok()) << presets.error().text();

    // The daemon's documents come at its own pace: the first at its start, the next after its
    // first step, then every 5 s.
    m_bundle = m_dir.File("bundle");
    const auto wrapper = flowtest::writeDevnetBundle(m_bundle, *presets);
    ASSERT_TRUE(wrapper);
    m_wrapper = *wrapper;
  }
  void TearDown() override {
    if (m_orphan > 0 && alive(m_orphan)) ::kill(m_orphan, SIGKILL);
    if (m_cp) m_cp->Shutdown();
  }

  // Where a run keeps its data.
  std::string data(const std::string& name) const { return m_dir.File(name); }
  // The status document in that folder; an empty object while there is none.
  static nlohmann::json document(const std::string& dataDir) {
    auto doc = nlohmann::json::parse(readAll(DataPaths{dataDir}.statusFile()), nullptr, false);
    return doc.is_object() ? doc : nlohmann::json::object();
  }

  // Starts the daemon of that data folder's node as the app would, under a shell that exits
  // at once, so its parent is gone, and records it in the pid file as the app did; its pid.
  pid_t startOrphan(const std::string& dataDir) {
    const DataPaths paths{dataDir};
    std::filesystem::create_directories(std::filesystem::path(paths.pidFile()).parent_path());
    const std::string share = m_bundle + "/share/velmo-korvex";
    std::string command = shellQuoted(m_wrapper);
    for (const std::string& arg :
         {"-wallet=" + paths.wallet(), "-network=" + share + "/network.json",
          "-status-file=" + paths.statusFile(), "-probe-network=" + share + "/probe-network.json",
          "-probe-state=" + paths.probeState(), std::string("-control=stdin"),
          std::string("-bind-confirm")}) {
      command += " " + shellQuoted(arg);
    }
    const std::string script = "cd " + shellQuoted(paths.nodeDir()) + " && " + command +
                               " </dev/null >/dev/null 2>&1 & echo $! >" +
                               shellQuoted(paths.pidFile());
    if (std::system(("/bin/sh -c " + shellQuoted(script)).c_str()) != 0) return 0;
    const std::string pid = readAll(paths.pidFile());
    return pid.empty() ? 0 : static_cast<pid_t>(std::stol(pid));
  }

  // The user's defaults, kept from one run of the app to the next.
  MemoryDefaults m_defaults;
  testsupport::TempDir m_dir;
  std::unique_ptr<devnet::ControlPlane> m_cp;
  std::string m_bundle;
  std::string m_wrapper;
  pid_t m_orphan = 0;
};

const std::vector<std::string> kStartingThenRunning{"Starting…", "Running"};

// What the Overview's cards show before the node has told anything: their forms without a
// status (the payout text is the developer preview's).
const std::string kNetworkWithoutStatus =
    "NETWORK | Connecting… | Membership | Not joined | Manual approval | Not required";
const std::string kVelmoIDWithoutStatus =
    "VELMO ID | Starts with the node | The owner binding is shown once the node is running.";
const std::string kContributionWithoutStatus =
    "CONTRIBUTION | Starts with the node | Role | probe.v1 | Verified work | — | Payout | "
    "Disabled in DEV";

// The NodeID as the cards shorten it.
std::string shortNodeID(const AppRun& run) {
  const std::string id = run.model().nodeID().value_or("none");
  return id.substr(0, 6) + "…" + id.substr(id.size() - 4);
}

// From the first paint until the new daemon's own document each card of a start shows one
// state, its form without a status, whatever earlier documents the file held meanwhile; the
// node card beside the node line shows the NodeID from the first paint when it is known.
void expectOneStateUntilTheNewDocument(const AppRun& run, bool nodeIDKnown) {
  const flowtest::ShownCards& before = run.cards().beforeNewDocument();
  using Seen = std::vector<std::string>;
  EXPECT_EQ(before.of("network"), Seen{kNetworkWithoutStatus}) << run.report();
  EXPECT_EQ(before.of("velmo"), Seen{kVelmoIDWithoutStatus});
  EXPECT_EQ(before.of("contribution"), Seen{kContributionWithoutStatus});
  const std::string id = shortNodeID(run);
  if (nodeIDKnown) {
    EXPECT_EQ(before.of("node"), Seen{"NODE | Starting… | Node ID | " + id + " | Copy"});
    EXPECT_EQ(run.cards().all().of("node id"), Seen{id});
  } else {
    EXPECT_EQ(run.cards().all().of("node id"), (Seen{"Generating…", id}));
  }
}

TEST_F(NodeLineTest, AFirstStartAndAStartAfterAQuit) {
  const std::string folder = data("data");
  {
    AppRun first(m_bundle, folder, m_defaults);
    ASSERT_TRUE(first.waitRunning()) << first.report();
    EXPECT_EQ(first.seen().window, kStartingThenRunning) << first.report();
    EXPECT_EQ(first.seen().tray, kStartingThenRunning);
    // The key is made by this start.
    expectOneStateUntilTheNewDocument(first, false);
  }
  // The quit left the last daemon's final document.
  const auto last = document(folder);
  ASSERT_EQ(last.value("state", ""), "stopped");

  {
    AppRun again(m_bundle, folder, m_defaults);
    ASSERT_TRUE(again.waitRunning()) << again.report();
    EXPECT_EQ(again.seen().window, kStartingThenRunning) << again.report();
    EXPECT_EQ(again.seen().tray, kStartingThenRunning);
    EXPECT_NE(again.model().status()->pid, last.value("pid", 0));
    expectOneStateUntilTheNewDocument(again, true);
  }

  // The Node tab, open from the first paint, shows the NodeID from it on as well.
  AppRun onNodeTab(m_bundle, folder, m_defaults, 5s, AppTab::node);
  ASSERT_TRUE(
      waitFor([&] { return flowtest::hasNewDaemonsDocument(onNodeTab.model()); }, kPatience))
      << onNodeTab.report();
  EXPECT_EQ(onNodeTab.cards().all().of("node tab id"),
            std::vector<std::string>{shortNodeID(onNodeTab)})
      << onNodeTab.report();
}

// The app that started the orphan had run before, so its user defaults know the node.
TEST_F(NodeLineTest, AStartThatStopsAnOrphanedDaemon) {
  const std::string folder = data("data");
  {
    AppRun earlier(m_bundle, folder, m_defaults);
    ASSERT_TRUE(earlier.waitRunning()) << earlier.report();
  }
  m_orphan = startOrphan(folder);
  ASSERT_GT(m_orphan, 0);
  ASSERT_TRUE(waitFor(
      [&] {
        const auto doc = document(folder);
        return doc.value("pid", 0) == m_orphan && doc.value("state", "") == "running";
      },
      kPatience))
      << readAll(DataPaths{folder}.statusFile());

  AppRun run(m_bundle, folder, m_defaults);
  ASSERT_TRUE(run.waitRunning()) << run.report();
  EXPECT_FALSE(alive(m_orphan));
  const auto& lines = run.log().lines();
  EXPECT_NE(
      std::find(lines.begin(), lines.end(),
                "velmo-korvex: terminating orphaned node daemon pid " + std::to_string(m_orphan)),
      lines.end())
      << run.report();
  EXPECT_EQ(run.seen().window, kStartingThenRunning) << run.report();
  EXPECT_EQ(run.seen().tray, kStartingThenRunning);
  expectOneStateUntilTheNewDocument(run, true);
}

// The node key turns readable by others while the app runs: each start of the daemon writes
// why it refuses and exits, and the Overview, the Node tab and the tray say so while the app
// waits to start it again; once the mode is mended the next start runs.
TEST_F(NodeLineTest, ARestartLoopShowsTheDaemonsOwnReason) {
  const std::string folder = data("data");
  AppRun run(m_bundle, folder, m_defaults, 1s);
  ASSERT_TRUE(run.waitRunning()) << run.report();
  const std::string wallet = DataPaths{folder}.wallet();
  ASSERT_EQ(::chmod(wallet.c_str(), 0644), 0);
  ASSERT_EQ(::kill(run.model().supervisor().state().pid, SIGKILL), 0);

  const QString reason = QString::fromUtf8(
      "identity: wallet is readable by other users (mode 644); it must be 0600 \u2014 fix the "
      "mode, the key is kept as is");
  auto shown = [&](StatusLine* line) {
    return line->text() == QStringLiteral("Restarting in 1 s:") &&
           line->detail()->value() == reason;
  };
  // A daemon of the loop has written its document and gone.
  ASSERT_TRUE(waitFor(
      [&] {
        return shown(run.window().overviewTab()->nodeLine()) &&
               shown(run.window().nodeTab()->state());
      },
      kPatience))
      << run.window().overviewTab()->nodeLine()->text().toStdString() << " / "
      << run.window().overviewTab()->nodeLine()->detail()->value().toStdString() << "\n"
      << readAll(DataPaths{folder}.statusFile()) << run.report();
  EXPECT_EQ(run.tray().titleLine()->text(), "Velmo Korvex V2 — Restarting in 1 s: " + reason);

  ASSERT_EQ(::chmod(wallet.c_str(), 0600), 0);
  ASSERT_TRUE(run.waitRunning()) << run.report();
  EXPECT_TRUE(run.window().overviewTab()->nodeLine()->detail()->value().isEmpty());
}

// The data folder cannot be made at the first start; once it can, Restart node on the tray
// starts the node without a relaunch of the app.
TEST_F(NodeLineTest, RestartNodeAfterAFailedStartUpRunsTheNode) {
  const std::string folder = data("data");
  apptest::writeText(folder, "a file, not a folder");
  AppRun run(m_bundle, folder, m_defaults);
  ASSERT_TRUE(waitFor([&] { return run.model().fatal().has_value(); }, kPatience));
  EXPECT_EQ(run.window().overviewTab()->nodeLine()->text(), "Cannot start:");

  std::filesystem::remove(folder);
  const auto pressed = std::chrono::steady_clock::now();
  run.actions().restartNode()->trigger();
  ASSERT_TRUE(run.waitRunning()) << run.report();
  std::printf("restart node after a failed start-up: running %lld ms after the press\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                         std::chrono::steady_clock::now() - pressed)
                                         .count()));
  EXPECT_FALSE(run.model().fatal());
  EXPECT_FALSE(run.model().busy());
}

}  // namespace
}  // namespace vk
