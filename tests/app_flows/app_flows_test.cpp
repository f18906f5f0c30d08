// The app's flows as a person goes through them in its own window, with the built daemon
// against an in-process devnet: joining from the Contribution tab until receipts are counted,
// binding the node by pasting a request from the binding page and confirming its check code
// on the sheet, and two quick restarts from the tray menu, through which the cards hold what
// they showed, leaving one daemon that still takes commands. The real app model, window and tray
// menu run in the test process on the offscreen platform; only the status poll is shortened. One
// test thread (the GUI thread); the devnet serves on its own threads.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/model/app_model.h"
#include "desktop/platform/clock.h"
#include "desktop/platform/locale_time_format.h"
#include "desktop/platform/login_item_service.h"
#include "desktop/platform/pasteboard.h"
#include "desktop/platform/process_table.h"
#include "desktop/platform/signing_assessment.h"
#include "desktop/platform/system_log.h"
#include "desktop/platform/user_defaults.h"
#include "desktop/platform/workspace.h"
#include "desktop/testing/model_fixture.h"
#include "desktop/views/app_actions.h"
#include "desktop/views/binding_confirmation_sheet.h"
#include "desktop/views/components/capsule.h"
#include "desktop/views/components/field.h"
#include "desktop/views/components/field_list.h"
#include "desktop/views/components/notes.h"
#include "desktop/views/components/status_line.h"
#include "desktop/views/contribution_tab.h"
#include "desktop/views/main_window.h"
#include "desktop/views/receipt_row.h"
#include "desktop/views/tray_icon.h"
#include "desktop/views/velmo_id_section.h"
#include "devnet/binding_page.h"
#include "devnet/binding_registry.h"
#include "devnet/control_plane.h"
#include "devnet/presets.h"
#include "devnet/probe_service.h"
#include "devnet/relay_servers.h"
#include "tests/app_flows/devnet_app.h"
#include "tests/app_flows/shown_cards.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using apptest::waitFor;

// What the app and its daemon may take for one step on a loaded two-core machine under the
// sanitizers: a limit, not a measurement.
constexpr std::chrono::milliseconds kPatience = 60s;
constexpr int kRelays = 3;

using flowtest::readAll;

// The live processes whose arguments name this wallet: the daemons of this test's node (and,
// for an instant, the wrapper before it execs the daemon).
std::set<pid_t> daemonsOf(const std::string& wallet) {
  std::set<pid_t> found;
  const std::string flag = "-wallet=" + wallet;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = readAll(entry.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z') continue;
    const std::string cmdline = readAll(entry.path() / "cmdline");
    std::vector<std::string> argv;
    for (std::size_t start = 0; start < cmdline.size();) {
      const std::size_t end = cmdline.find('\0', start);
      argv.push_back(cmdline.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    for (const std::string& arg : argv) {
      if (arg == flag) found.insert(static_cast<pid_t>(std::stol(name)));
    }
  }
  return found;
}

class AppFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto cp = devnet::ControlPlane::Start();
    ASSERT_TRUE(cp.ok()) << cp.error().text();
    m_cp = std::move(*cp);
    devnet::RelayServersOptions ro;
    ro.count = kRelays;
    auto relays = devnet::RelayServers::Start(m_cp->ca(), ro);
    ASSERT_TRUE(relays.ok()) << relays.error().text();
    m_relays = std::move(*relays);
    m_cp->SetNodes(m_relays->Entries());
    devnet::ProbeServiceOptions po;
    // One round for the whole test, served at the join.
    po.round_seconds = devnet::WholeTestRoundSeconds();
    po.assignments_per_round = 2;
    auto probe = devnet::ProbeService::Attach(*m_cp, po);
    ASSERT_TRUE(probe.ok()) << probe.error().text();
    m_probe = *probe;
    m_binding = devnet::StartOwnerBinding(*m_cp);

    const std::string devnetDir = m_dir.File("devnet");
    std::filesystem::create_directories(devnetDir);
    auto presets = devnet::WritePresets(*m_cp, devnetDir);
    ASSERT_TRUE(presets.ok()) << presets.error().text();

    // The install tree around the devnet's presets, with the short step and rewrite periods
    // of the whole-program tests.
    const std::string root = m_dir.File("bundle");
    ASSERT_TRUE(flowtest::writeDevnetBundle(root, *presets,
                                            " VELMO_DESKTOP_NODE_TEST_PROBE_EVERY=200ms"
                                            " VELMO_DESKTOP_NODE_TEST_STATUS_EVERY=200ms"));

    AppModel::Periods periods;
    periods.statusPoll = 100ms;
    // A daemon that exits by itself comes back quickly, so a test that watches for one
    // running daemon sees a second one within its watch.
    periods.supervisor.firstRestartDelay = 300ms;
    m_data = m_dir.File("data");
    m_model = std::make_unique<AppModel>(m_seams.deps(root, m_data), periods);
    m_actions = std::make_unique<AppActions>(*m_model, m_seams.pasteboard);
    m_window = std::make_unique<MainWindow>(*m_model, m_seams.pasteboard, *m_actions,
                                            MainWindow::Options{[] { return true; }});
    m_tray = std::make_unique<TrayIcon>(*m_model, *m_actions);
    m_window->show();
    m_model->bootstrap();
    ASSERT_FALSE(m_model->fatal()) << *m_model->fatal();
    const bool up = waitFor(
        [&] {
          const auto& s = m_model->status();
          return m_model->supervisor().state().isRunning() && s && s->state == "running" &&
                 s->contribution && s->owner;
        },
        kPatience);
    ASSERT_TRUE(up) << report();
  }

  void TearDown() override {
    if (m_model) m_model->stopForQuit();
    m_tray.reset();
    m_window.reset();
    m_actions.reset();
    m_model.reset();
    if (m_relays) m_relays->Shutdown();
    if (m_cp) m_cp->Shutdown();
  }

  // What a failed wait shows: the model's view of the node and the daemon's log.
  std::string report() const {
    std::string text =
        m_model->supervisor().state().isRunning() ? "daemon running\n" : "daemon not running\n";
    if (const auto& s = m_model->status()) {
      text += "status state " + s->state;
      if (s->contribution) {
        text += ", join " + s->contribution->join.state + ", verified " +
                std::to_string(s->contribution->contribution.receipts.verified);
      }
      if (s->owner) text += ", owner " + s->owner->state;
      text += "\n";
    }
    if (const auto& m = m_model->actionMessage()) text += "action message: " + *m + "\n";
    if (const auto& m = m_model->ownerMessage()) text += "owner message: " + *m + "\n";
    for (const std::string& line : m_seams.log.lines()) text += "app log: " + line + "\n";
    return text + "node.log:\n" + readAll(m_model->paths().nodeLog());
  }

  // Presses the tab of that title in the window's tab bar, as a person's click does.
  void clickTab(const QString& title) {
    QTabBar* bar = m_window->tabs()->tabBar();
    int index = -1;
    for (int i = 0; i < bar->count(); ++i) {
      if (bar->tabText(i) == title) index = i;
    }
    ASSERT_GE(index, 0) << title.toStdString();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
    ASSERT_EQ(m_window->tabs()->currentIndex(), index);
  }

  // A click on a button a person can see and press: scrolled into view first, as a person
  // scrolls to it, and only where nothing covers it (the click goes to the window at that
  // point, not to the button itself).
  static void click(QPushButton* button) {
    ASSERT_NE(button, nullptr);
    const std::string name = button->text().toStdString();
    ASSERT_TRUE(button->isVisible()) << name;
    ASSERT_TRUE(button->isEnabled()) << name;
    // The layout of what the last refresh showed is settled first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    for (QWidget* w = button->parentWidget(); w; w = w->parentWidget()) {
      if (auto* area = qobject_cast<QScrollArea*>(w)) area->ensureWidgetVisible(button);
    }
    const QPoint center = button->rect().center();
    QWidget* top = button->window();
    QWidget* hit = top->childAt(button->mapTo(top, center));
    ASSERT_EQ(hit, button) << name << " is covered by a "
                           << (hit ? hit->metaObject()->className() : "nothing") << " "
                           << (hit ? hit->objectName().toStdString() : "");
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, center);
  }

  QPushButton* joinButton() const {
    return m_window->contributionTab()->actionButton(ContributionPanel::Action::join);
  }
  // Waits until the join button can be pressed.
  bool joinOffered() {
    return waitFor(
        [&] {
          QPushButton* b = joinButton();
          return b && b->isVisible() && b->isEnabled();
        },
        kPatience);
  }
  // The value the Contribution card shows in the row of that label, "" without one.
  QString cardLine(const QString& label) const {
    FieldText* value = m_window->contributionTab()->lines()->value(label);
    return value ? value->value() : QString();
  }

  testsupport::TempDir m_dir;
  std::unique_ptr<devnet::ControlPlane> m_cp;
  std::unique_ptr<devnet::RelayServers> m_relays;
  std::shared_ptr<devnet::ProbeService> m_probe;
  devnet::OwnerBinding m_binding;
  std::string m_data;

  flowtest::AppSeams m_seams;
  std::unique_ptr<AppModel> m_model;
  std::unique_ptr<AppActions> m_actions;
  std::unique_ptr<MainWindow> m_window;
  std::unique_ptr<TrayIcon> m_tray;
};

// The Contribution tab's join button, pressed: the card turns "Active" and counts the
// receipts of the round the join led to, the receipts are listed, and the tray menu agrees.
TEST_F(AppFlowTest, JoiningFromTheContributionTabEarnsReceipts) {
  clickTab(QStringLiteral("Contribution"));
  if (HasFatalFailure()) return;
  ASSERT_EQ(m_model->tab(), AppTab::contribution);
  ASSERT_TRUE(joinOffered()) << report();
  EXPECT_EQ(joinButton()->text(), QStringLiteral("Join Velmo Korvex"));

  click(joinButton());
  if (HasFatalFailure()) return;
  ASSERT_TRUE(m_model->pendingAction().has_value()) << report();
  const std::string id = m_model->pendingAction()->id;

  ContributionTab* tab = m_window->contributionTab();
  const bool earned = waitFor(
      [&] {
        return tab->statePill()->value() == QStringLiteral("Active") &&
               cardLine(QStringLiteral("Verified work")).toLongLong() >= 1;
      },
      kPatience);
  ASSERT_TRUE(earned) << "pill " << tab->statePill()->value().toStdString() << ", verified work "
                      << cardLine(QStringLiteral("Verified work")).toStdString() << "\n"
                      << report();
  // The answer under the join's id ended the wait for it.
  EXPECT_TRUE(waitFor([&] { return !m_model->pendingAction(); }, kPatience)) << report();
  const auto& c = m_model->status()->contribution;
  ASSERT_TRUE(c && c->action);
  EXPECT_EQ(c->action->id, id);
  EXPECT_EQ(c->action->state, "done");
  EXPECT_FALSE(m_model->actionMessage()) << *m_model->actionMessage();
  EXPECT_FALSE(tab->failure()->isVisible());
  EXPECT_GE(m_probe->AcceptedReportCount(), 1);
  EXPECT_TRUE(waitFor([&] { return !tab->receiptRows().empty(); }, kPatience));
  EXPECT_EQ(m_tray->contributionLine()->text(), QStringLiteral("Contribution: probe.v1 · Active"));
  EXPECT_EQ(joinButton()->isVisible(), false) << "a joined node is offered join again";
}

// A request drawn up on the binding page, copied and pasted with the Velmo ID section's
// button: the sheet opens with the page's check code, and its Confirm binding binds the node.
TEST_F(AppFlowTest, BindingFromAPastedRequestAfterComparingTheCheckCode) {
  clickTab(QStringLiteral("Contribution"));
  if (HasFatalFailure()) return;
  VelmoIDSection* section = m_window->contributionTab()->velmoID();
  ASSERT_TRUE(waitFor(
      [&] { return section->pasteButton()->isVisible() && section->pasteButton()->isEnabled(); },
      kPatience))
      << "status line " << section->status()->text().toStdString() << "\n"
      << report();

  const std::optional<std::string> node = m_model->nodeID();
  ASSERT_TRUE(node.has_value());
  auto velmo = devnet::RandomVelmoID();
  ASSERT_TRUE(velmo.ok());
  auto drawn = m_binding.page->Draw({*node, *velmo, "", {}, ""});
  ASSERT_TRUE(drawn.ok()) << drawn.error().text();
  m_seams.pasteboard.setText(drawn->line + "\n");

  click(section->pasteButton());
  if (HasFatalFailure()) return;
  BindingConfirmationSheet* sheet = m_window->bindingSheet();
  ASSERT_TRUE(waitFor([&] { return sheet->isVisible(); }, kPatience)) << report();
  EXPECT_EQ(sheet->code()->text().toStdString(), drawn->check_code);
  ASSERT_TRUE(sheet->request().has_value());
  EXPECT_EQ(sheet->request()->velmoID, *velmo);
  EXPECT_EQ(sheet->request()->nodeID, *node);
  EXPECT_EQ(sheet->request()->bindingID, drawn->statement.Binding);
  EXPECT_FALSE(sheet->isExpired());
  EXPECT_EQ(m_binding.registry->Requests(devnet::RegistryRoute::kComplete), 0)
      << "something was sent before the confirmation";

  click(sheet->confirmButton());
  if (HasFatalFailure()) return;
  EXPECT_FALSE(sheet->isVisible());
  const bool verified = waitFor(
      [&] {
        return section->status()->text() == QStringLiteral("Verified") &&
               m_model->owner().state == "BOUND";
      },
      kPatience);
  ASSERT_TRUE(verified) << "status line " << section->status()->text().toStdString() << "\n"
                        << report();
  EXPECT_TRUE(waitFor([&] { return !m_model->pendingBind(); }, kPatience)) << report();
  EXPECT_FALSE(m_model->ownerMessage()) << *m_model->ownerMessage();
  EXPECT_EQ(m_binding.registry->Completed(), 1);
  EXPECT_TRUE(section->verifiedBlock()->isVisible());
  EXPECT_EQ(m_model->status()->owner->binding, drawn->statement.Binding);
  EXPECT_EQ(m_tray->velmoIDLine()->text(), QStringLiteral("Velmo ID: Verified"));
}

// "Restart node" chosen twice in quick succession from the tray menu: the cards hold what they
// showed until the new daemon's document; once both are over, one daemon runs (a new one),
// the app's pid file names it, none is restarted behind the app's back, and a join pressed
// afterwards is answered.
TEST_F(AppFlowTest, TwoQuickRestartsFromTheTrayLeaveOneDaemonThatTakesCommands) {
  const std::string wallet = m_model->paths().wallet();
  const pid_t first = m_model->supervisor().state().pid;
  ASSERT_EQ(daemonsOf(wallet), std::set<pid_t>{first});

  // What the cards show of the running daemon, then from the press on.
  flowtest::CardRecorder cards(*m_window, *m_model);
  cards.startOver(first);
  const QMetaObject::Connection recording =
      QObject::connect(m_model.get(), &AppModel::changed, [&] { cards.take(); });
  m_actions->restartNode()->trigger();
  m_actions->restartNode()->trigger();
  EXPECT_TRUE(m_model->busy().has_value());
  const bool settled = waitFor(
      [&] {
        const auto& s = m_model->status();
        return !m_model->busy() && m_model->supervisor().state().isRunning() &&
               m_model->supervisor().state().pid != first && s && s->state == "running" &&
               s->pid == m_model->supervisor().state().pid;
      },
      kPatience);
  ASSERT_TRUE(settled) << report();
  QObject::disconnect(recording);
  // From the press until the new daemon's document each card shows what it showed of the
  // daemon that ran, said to be its last known state: the node line alone says Stopping…
  // and Starting…, and the NodeID stays.
  for (const char* card : {"velmo", "network", "contribution"}) {
    const std::vector<std::string>& seen = cards.beforeNewDocument().of(card);
    ASSERT_FALSE(seen.empty()) << card;
    EXPECT_EQ(seen, (std::vector<std::string>{seen.front(), seen.front() + " | Last known state"}))
        << card << "\n"
        << cards.report();
  }
  EXPECT_EQ(cards.all().of("node id").size(), 1u) << cards.report();
  const pid_t now = m_model->supervisor().state().pid;

  // Watched for longer than a relaunch after an exit would take (300 ms here).
  QElapsedTimer watch;
  watch.start();
  while (watch.elapsed() < 2000) {
    ASSERT_EQ(daemonsOf(wallet), std::set<pid_t>{now}) << report();
    ASSERT_EQ(m_model->supervisor().state().pid, now) << report();
    waitFor([] { return false; }, 100ms);
  }
  EXPECT_EQ(readAll(m_model->paths().pidFile()), std::to_string(now) + "\n");
  for (const std::string& line : m_seams.log.lines()) {
    EXPECT_EQ(line.find("exited"), std::string::npos) << line;
    EXPECT_EQ(line.find("orphaned"), std::string::npos) << line;
  }

  clickTab(QStringLiteral("Contribution"));
  if (HasFatalFailure()) return;
  ASSERT_TRUE(joinOffered()) << report();
  click(joinButton());
  if (HasFatalFailure()) return;
  ASSERT_TRUE(m_model->pendingAction().has_value()) << report();
  const std::string id = m_model->pendingAction()->id;
  const bool answered = waitFor(
      [&] {
        const auto& s = m_model->status();
        return !m_model->pendingAction() && s && s->contribution && s->contribution->action &&
               s->contribution->action->id == id;
      },
      kPatience);
  ASSERT_TRUE(answered) << report();
  EXPECT_EQ(m_model->status()->contribution->action->state, "done");
  EXPECT_FALSE(m_model->actionMessage()) << *m_model->actionMessage();
}

}  // namespace
}  // namespace vk
