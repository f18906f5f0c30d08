#include "tests/screenshots/binding_shots.h"

#include <QApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "desktop/platform/pasteboard.h"
#include "desktop/testing/binding_flow.h"
#include "desktop/testing/model_fixture.h"
#include "desktop/views/advanced.h"
#include "desktop/views/binding_confirmation_sheet.h"
#include "desktop/views/contribution_tab.h"
#include "desktop/views/growing_text_edit.h"
#include "desktop/views/main_window.h"
#include "desktop/views/overview_tab.h"
#include "desktop/views/tray_icon.h"
#include "desktop/views/velmo_id_section.h"
#include "testsupport/temp_dir.h"

namespace vkshots {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using vk::apptest::actionRecord;
using vk::apptest::contributionBlock;
using vk::apptest::ModelFixture;
using vk::apptest::ownerBlock;
using vk::apptest::roleStatus;
using Action = vk::ContributionPanel::Action;

const std::string kMarkup = "<b>x</b> <img src=x> A&B";

struct Scene {
  ModelFixture& fixture;
  vk::MainWindow& window;
  vk::TrayIcon& tray;
  vk::MemoryPasteboard& pasteboard;
  void show(const Json& doc) { fixture.showStatus(doc); }
  vk::ContributionTab& contribution() { return *window.contributionTab(); }
};

struct Shot {
  std::string name;
  vk::AppTab tab = vk::AppTab::contribution;
  QSize size{720, 900};
  vk::ReleaseTier tier = vk::ReleaseTier::devPreview;
  // A dark desktop theme.
  bool dark = false;
  std::function<void(Scene&)> setUp;
  // What to picture: the window unless a dialog or the menu is named.
  std::function<QWidget*(Scene&)> target;
};

Json receipt(std::int64_t seq, const std::string& verdict, std::int64_t units,
             const std::string& target) {
  return {{"receipt", "rcpt_" + std::string(28, 'a') + std::to_string(1000 + seq)},
          {"seq", seq},
          {"round", 12},
          {"target", target},
          {"profile", "relay.v1"},
          {"probe_type", "hello"},
          {"verdict", verdict},
          {"work_units", units},
          {"key_id", "probe-1"},
          {"issued_at", 1700000000 + seq * 60}};
}

Json boundOwner() {
  Json owner = ownerBlock("BOUND");
  owner["binding"] = "bnd_88f567fed72cfa2c98dcfbe1d6be0a04";
  owner["ownership"] = "CANONICAL_BOUND";
  owner["node_status"] = "active";
  owner["checked_at"] = 1700000070;
  return owner;
}

Json activeWithReceipts() {
  Json block = contributionBlock("ACTIVE");
  block["receipts"] = Json::array({receipt(3, "VERIFIED", 1, "0x4f1c9a27d3be6e0a8c5b71f2d09e4a6b"),
                                   receipt(2, "VERIFIED", 2, "0x1234567890ab"),
                                   receipt(1, "REFUSED", 0, "0x9e8d7c6b5a4f3e2d1c0b9a8f")});
  return block;
}

void openDiagnostics(Scene& s) { s.contribution().diagnostics()->setOpen(true); }

void typeRequest(Scene& s) {
  vk::VelmoIDSection* section = s.contribution().velmoID();
  section->diagnostics()->setOpen(true);
  section->entry()->setPlainText(
      "velmo-bind-v1.eyJ2IjoidmVsbW8ta29ydmV4L2JpbmRpbmctcmVxdWVzdEAxIiwibm9kZSI6IjB4ODg1YWRmOWU4"
      "OTA1NWZkMzdhOTU2YmEzZDA4ZDI2NmU0ZjQzMDZmYjA2MTNmYmQxZjJkYmQ0NjkzOGQxNzg0NiJ9.c2ln");
}

void legacy(Scene& s) {
  s.fixture.model().setLegacy({.present = true, .ownerAddress = "0x" + std::string(40, 'c')});
}

std::vector<Shot> shots() {
  std::vector<Shot> list;
  // Overview.
  list.push_back(
      {.name = "overview-1-before-first-status", .tab = vk::AppTab::overview, .size = {720, 600}});
  list.push_back(
      {.name = "overview-2-running-bound-active",
       .tab = vk::AppTab::overview,
       .size = {720, 600},
       .setUp = [](Scene& s) { s.show(roleStatus(activeWithReceipts(), boundOwner())); }});
  list.push_back({.name = "overview-3-legacy-card-not-bound",
                  .tab = vk::AppTab::overview,
                  .size = {720, 760},
                  .setUp = [](Scene& s) {
                    legacy(s);
                    s.show(roleStatus(contributionBlock("NOT_JOINED"), ownerBlock("NOT_BOUND")));
                  }});
  list.push_back({.name = "overview-4-narrow-680-legacy-requires-binding",
                  .tab = vk::AppTab::overview,
                  .size = {680, 820},
                  .setUp = [](Scene& s) {
                    legacy(s);
                    s.show(
                        roleStatus(contributionBlock("REQUIRES_ACTION", "OWNER_BINDING_REQUIRED"),
                                   ownerBlock("NOT_BOUND")));
                  }});
  list.push_back(
      {.name = "overview-5-wide-1200",
       .tab = vk::AppTab::overview,
       .size = {1200, 600},
       .setUp = [](Scene& s) { s.show(roleStatus(activeWithReceipts(), boundOwner())); }});
  // Contribution.
  list.push_back(
      {.name = "contribution-1-not-joined-explanation", .size = {720, 1500}, .setUp = [](Scene& s) {
         s.show(roleStatus(contributionBlock("NOT_JOINED"), ownerBlock("NOT_BOUND")));
       }});
  list.push_back(
      {.name = "contribution-2-joining", .size = {720, 1000}, .setUp = [](Scene& s) {
         s.show(roleStatus(contributionBlock("JOINING", "CONTROL_UNREACHABLE"), boundOwner()));
       }});
  list.push_back(
      {.name = "contribution-3-pending-joining", .size = {720, 1000}, .setUp = [](Scene& s) {
         s.show(roleStatus(contributionBlock("NOT_JOINED"), boundOwner()));
         s.contribution().actionButton(Action::join)->click();
       }});
  list.push_back({.name = "contribution-4-active-receipts-diagnostics",
                  .size = {720, 1500},
                  .setUp = [](Scene& s) {
                    Json block = activeWithReceipts();
                    block["discovered"] = {{"at", 1700000000}, {"admitted_until", 1800000000}};
                    s.show(roleStatus(block, boundOwner()));
                    openDiagnostics(s);
                  }});
  list.push_back({.name = "contribution-5-paused", .size = {720, 1000}, .setUp = [](Scene& s) {
                    s.show(roleStatus(contributionBlock("PAUSED"), boundOwner()));
                  }});
  list.push_back(
      {.name = "contribution-6-requires-binding-steps", .size = {720, 1500}, .setUp = [](Scene& s) {
         s.show(roleStatus(contributionBlock("REQUIRES_ACTION", "OWNER_BINDING_REQUIRED"),
                           ownerBlock("NOT_BOUND")));
       }});
  list.push_back(
      {.name = "contribution-7-failure-and-message", .size = {720, 1000}, .setUp = [](Scene& s) {
         s.show(roleStatus(contributionBlock("NOT_JOINED"), boundOwner()));
         s.contribution().actionButton(Action::join)->click();
         s.fixture.clock().advance(61s);
         s.show(roleStatus(contributionBlock("NOT_JOINED", "",
                                             actionRecord("ffffffffffffffff", "join", "failed",
                                                          "control plane: membership request "
                                                          "refused (NOT_ADMITTED)")),
                           boundOwner()));
       }});
  list.push_back(
      {.name = "contribution-8-narrow-680-receipts", .size = {680, 1500}, .setUp = [](Scene& s) {
         s.show(roleStatus(activeWithReceipts(), boundOwner()));
         openDiagnostics(s);
       }});
  list.push_back({.name = "contribution-9-long-outside-texts-narrow",
                  .size = {680, 1700},
                  .setUp = [](Scene& s) {
                    Json block =
                        contributionBlock("REQUIRES_ACTION", kMarkup + " " + vk::apptest::kNodeID +
                                                                 "_HELD_BY_THE_OPERATOR");
                    block["receipts"] = Json::array({receipt(9, kMarkup, 1, kMarkup)});
                    block["action"] = actionRecord("ffffffffffffffff", "pause", "failed", kMarkup);
                    Json owner = ownerBlock("NOT_BOUND", nullptr,
                                            actionRecord("eeeeeeeeeeeeeeee", "bind", "failed",
                                                         kMarkup +
                                                             " https://registry.example/"
                                                             "v1/bindings/" +
                                                             std::string(60, 'f')));
                    owner["registry"] = "https://registry.velmo-korvex.example.org:8445/" + kMarkup;
                    s.show(roleStatus(block, owner));
                    openDiagnostics(s);
                  }});
  // Velmo ID section.
  list.push_back({.name = "velmo-id-1-not-bound-manual-entry-open",
                  .size = {720, 1200},
                  .setUp = [](Scene& s) {
                    s.show(roleStatus(contributionBlock("NOT_JOINED"), ownerBlock("NOT_BOUND")));
                    typeRequest(s);
                  }});
  list.push_back({.name = "velmo-id-2-checking", .size = {720, 900}, .setUp = [](Scene& s) {
                    s.show(roleStatus(contributionBlock("NOT_JOINED"), ownerBlock("NOT_BOUND")));
                    s.pasteboard.setText(vk::apptest::kStatement);
                    s.contribution().velmoID()->pasteButton()->click();
                  }});
  list.push_back({.name = "velmo-id-3-binding", .size = {720, 900}, .setUp = [](Scene& s) {
                    s.show(roleStatus(contributionBlock("NOT_JOINED"), ownerBlock("NOT_BOUND")));
                    vk::apptest::reachConfirmation(s.fixture);
                    s.fixture.model().confirmBinding(s.fixture.clock().now());
                  }});
  list.push_back({.name = "velmo-id-4-verified", .size = {720, 700}, .setUp = [](Scene& s) {
                    s.show(roleStatus(contributionBlock("ACTIVE"), boundOwner()));
                  }});
  list.push_back({.name = "velmo-id-5-needs-attention-and-messages",
                  .size = {720, 900},
                  .setUp = [](Scene& s) {
                    Json owner = ownerBlock("NOT_READY", nullptr,
                                            actionRecord("eeeeeeeeeeeeeeee", "bind", "failed",
                                                         "registry: binding refused"));
                    s.show(roleStatus(contributionBlock("NOT_JOINED"), owner));
                    s.contribution().velmoID()->pasteButton()->click();  // empty clipboard
                  }});
  // The binding confirmation sheet and the leave confirmation.
  list.push_back({.name = "sheet-1-valid",
                  .setUp = [](Scene& s) { vk::apptest::reachConfirmation(s.fixture); },
                  .target = [](Scene& s) -> QWidget* { return s.window.bindingSheet(); }});
  list.push_back({.name = "sheet-2-expired",
                  .setUp =
                      [](Scene& s) {
                        vk::apptest::reachConfirmation(s.fixture);
                        s.fixture.clock().advance(601s);
                        s.fixture.model().readStatus();
                      },
                  .target = [](Scene& s) -> QWidget* { return s.window.bindingSheet(); }});
  list.push_back({.name = "sheet-3-long-outside-texts",
                  .setUp =
                      [](Scene& s) {
                        const std::int64_t expires = vk::apptest::wallSeconds(s.fixture) + 3600;
                        vk::apptest::reachConfirmation(s.fixture, [&](const std::string& id) {
                          Json p = vk::apptest::readyPreview(id, expires);
                          p["binding"] = kMarkup + " bnd_" + std::string(64, 'e');
                          p["capabilities"] = Json::array({"probe.v1", kMarkup, "relay.v1"});
                          p["platform"] = kMarkup;
                          p["env"] = "staging-eu-west-" + kMarkup;
                          return p;
                        });
                      },
                  .target = [](Scene& s) -> QWidget* { return s.window.bindingSheet(); }});
  list.push_back(
      {.name = "leave-1-leave-confirmation",
       .setUp =
           [](Scene& s) {
             s.show(roleStatus(contributionBlock("ACTIVE"), boundOwner()));
             s.contribution().actionButton(Action::leave)->click();
           },
       .target = [](Scene& s) -> QWidget* { return s.contribution().leaveConfirmation(); }});
  // The tray menu's lines beside the window's Overview.
  list.push_back(
      {.name = "tray-1-running",
       .tab = vk::AppTab::overview,
       .setUp = [](Scene& s) { s.show(roleStatus(contributionBlock("PAUSED"), boundOwner())); },
       .target = [](Scene& s) -> QWidget* { return s.tray.menu(); }});
  list.push_back({.name = "tray-2-outside-texts",
                  .tab = vk::AppTab::overview,
                  .setUp =
                      [](Scene& s) {
                        Json doc = roleStatus(contributionBlock(kMarkup), ownerBlock(kMarkup));
                        doc["state"] = "error";
                        doc["error"] = kMarkup + "\tafter a tab";
                        s.show(doc);
                      },
                  .target = [](Scene& s) -> QWidget* { return s.tray.menu(); }});
  list.push_back({.name = "overview-6-outside-texts-narrow",
                  .tab = vk::AppTab::overview,
                  .size = {680, 700},
                  .setUp = [](Scene& s) {
                    Json doc = roleStatus(contributionBlock(kMarkup), ownerBlock(kMarkup));
                    doc["state"] = "error";
                    doc["error"] = kMarkup + " " + vk::apptest::kNodeID;
                    s.show(doc);
                  }});
  list.push_back(
      {.name = "overview-7-product-tier",
       .tab = vk::AppTab::overview,
       .size = {720, 600},
       .tier = vk::ReleaseTier::product,
       .setUp = [](Scene& s) { s.show(roleStatus(contributionBlock("JOINED"), boundOwner())); }});
  list.push_back({.name = "contribution-10-dark-requires-binding",
                  .size = {720, 1100},
                  .dark = true,
                  .setUp = [](Scene& s) {
                    s.show(
                        roleStatus(contributionBlock("REQUIRES_ACTION", "OWNER_BINDING_REQUIRED"),
                                   ownerBlock("NOT_BOUND")));
                    typeRequest(s);
                  }});
  list.push_back({.name = "sheet-4-dark",
                  .dark = true,
                  .setUp = [](Scene& s) { vk::apptest::reachConfirmation(s.fixture); },
                  .target = [](Scene& s) -> QWidget* { return s.window.bindingSheet(); }});
  return list;
}

bool save(QWidget* widget, const QString& path) {
  const QPixmap picture = widget->grab();
  if (picture.isNull() || !picture.save(path, "PNG")) {
    std::fprintf(stderr, "app_screenshots: cannot write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

QPalette darkPalette() {
  QPalette p;
  const QColor window(45, 45, 48), base(30, 30, 32), text(232, 232, 235);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, QColor(60, 60, 64));
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::Link, QColor(100, 170, 255));
  p.setColor(QPalette::Highlight, QColor(40, 110, 200));
  p.setColor(QPalette::HighlightedText, Qt::white);
  return p;
}

bool render(const Shot& shot, const QDir& out) {
  const QPalette before = QApplication::palette();
  if (shot.dark) QApplication::setPalette(darkPalette());
  struct RestorePalette {
    QPalette palette;
    ~RestorePalette() { QApplication::setPalette(palette); }
  } restore{before};
  testsupport::TempDir dir;
  ModelFixture fixture(dir.path(), {.tier = shot.tier, .daemon = VK_FAKE_DAEMON});
  vk::MemoryPasteboard pasteboard;
  vk::MainWindow window(fixture.model(), pasteboard, {.trayAvailable = [] { return true; }});
  vk::TrayIcon tray(fixture.model(), pasteboard);
  if (!fixture.bootstrap()) {
    std::fprintf(stderr, "app_screenshots: %s: the daemon did not start\n", shot.name.c_str());
  }
  Scene scene{fixture, window, tray, pasteboard};
  fixture.model().setTab(shot.tab);
  window.resize(shot.size);
  window.show();
  if (shot.setUp) shot.setUp(scene);
  vk::apptest::waitFor([] { return false; }, 150ms);
  QWidget* target = shot.target ? shot.target(scene) : &window;
  if (auto* menu = qobject_cast<QMenu*>(target)) {
    menu->adjustSize();
    menu->show();
    vk::apptest::waitFor([] { return false; }, 50ms);
  }
  const bool ok =
      save(target, out.filePath(QString::fromStdString(shot.name) + QStringLiteral(".png")));
  if (auto* menu = qobject_cast<QMenu*>(target)) menu->hide();
  fixture.model().stopForQuit();
  return ok;
}

}  // namespace

bool renderBindingShots(const QDir& out) {
  bool ok = true;
  for (const Shot& shot : shots()) ok = render(shot, out) && ok;
  return ok;
}

}  // namespace vkshots
