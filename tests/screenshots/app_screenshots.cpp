// Renders the main window in the states a person meets (before the first status, running
// and connected, the daemon's error, a restart after an exit, a start-up that failed, the
// diagnostics open, both tiers, narrow and wide windows, long texts) to PNG files:
//   app_screenshots <folder>
// The states are real: a real app model over a temporary install tree whose daemon is the
// fake daemon, shown status documents as the daemon would write them. Exits non-zero only
// when a picture cannot be rendered or written.
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPalette>
#include <QPixmap>
#include <QTabWidget>
#include <QToolButton>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "desktop/platform/pasteboard.h"
#include "desktop/testing/model_fixture.h"
#include "desktop/views/advanced.h"
#include "desktop/views/main_window.h"
#include "desktop/views/node_tab.h"
#include "desktop/views/tray_icon.h"
#include "tests/screenshots/binding_shots.h"
#include "testsupport/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using vk::apptest::ModelFixture;
using Json = nlohmann::json;

struct Shot {
  std::string name;
  vk::ReleaseTier tier = vk::ReleaseTier::devPreview;
  bool installDaemon = true;
  bool bootstrap = true;
  std::string scenario;
  // The document shown after the start, or none.
  std::function<std::optional<Json>()> status;
  vk::AppTab tab = vk::AppTab::node;
  bool diagnosticsOpen = false;
  QSize size{720, 600};
  // A dark desktop theme.
  bool dark = false;
  // Waits for the supervisor to reach a state before the picture.
  std::function<bool(const vk::SupervisorState&)> until;
};

Json longTexts() {
  Json doc = vk::apptest::runningStatus();
  const std::string id = vk::apptest::kNodeID;
  doc["state"] = "error";
  doc["error"] =
      "directory: refresh from https://control.velmo-korvex.example:8443/v2/directory failed: "
      "peer " +
      id +
      " answered with a descriptor signed by an unknown key; the last verified "
      "directory is kept until it expires";
  doc["software"]["version"] = "1.0.0-rc.12+build.20240611.linux.amd64.with.long.suffix";
  doc["software"]["commit"] = "0123456789abcdef0123456789abcdef01234567";
  doc["node"]["node_id"] = id;
  doc["network"]["name"] = "Velmo Korvex Community Test Network Europe West";
  return doc;
}

Json relayPeer(const std::string& id, const std::string& klass, Json hello) {
  Json peer = vk::apptest::runningStatus()["peers"][0];
  peer["node_id"] = id;
  peer["class"] = klass;
  peer["hello"] = std::move(hello);
  return peer;
}

Json degradedNetwork() {
  Json doc = vk::apptest::runningStatus();
  doc["network"]["state"] = "degraded";
  doc["network"]["admitted_nodes"] = 0;
  doc["network"]["reason"] =
      "directory: GET https://127.0.0.1:8443/v2/directory: context deadline exceeded";
  Json fast = relayPeer("0x4f1c9a27d3be6e0a8c5b71f2d09e4a6b3c8d7e5f1a2b3c4d5e6f708192a3b4c5",
                        "velmo_first_party", {{"relay.v1", "verified"}});
  fast["rtt_ms"] = 38;
  Json community = relayPeer("0x9e8d7c6b5a4f3e2d1c0b9a8f7e6d5c4b3a291807f6e5d4c3b2a1908f7e6d5c4b",
                             "community", {{"relay.v1", "failed:TIMEOUT"}});
  community["endpoint"] = "https://relay.community.example.net:9443";
  community["ready"] = "unreachable";
  Json silent = relayPeer("0x1234567890ab", "community", Json::object());
  silent["descriptor"] = "refused";
  silent["endpoint"] = "<b>x</b> <img src=x> A&B";
  doc["peers"] = Json::array({fast, community, silent});
  return doc;
}

Json longNetworkTexts() {
  Json doc = degradedNetwork();
  doc["network"]["name"] = "VelmoKorvexCommunityTestNetworkEuropeWestWithoutAnyBlanksInItsName";
  doc["network"]["control"] = "https://control-plane.community.velmo-korvex.example.org:8443/v2/";
  doc["network"]["reason"] =
      "directory: GET https://control-plane.community.velmo-korvex.example.org:8443/v2/"
      "directory?generation=7&candidates=all: x509: certificate signed by unknown authority";
  doc["peers"][0]["endpoint"] =
      "https://relay-eu-west-1-community-node-with-a-long-name.nodes.velmo-korvex.example.org:8443";
  return doc;
}

Json withCapabilities() {
  Json doc = vk::apptest::runningStatus();
  doc["contribution"] = vk::apptest::contributionBlock("ACTIVE");
  Json list = Json::array();
  for (const auto& [id, nodes] : {std::pair{"accounting.v1", 4},
                                  {"relay.v1", 4},
                                  {"storage.archive.v2", 0},
                                  {"relay.accounting.community-metered.v3", 1}}) {
    list.push_back({{"id", id},
                    {"network_nodes", nodes},
                    {"serving", false},
                    {"reason", "NO_PUBLIC_ENDPOINT"}});
  }
  doc["node"]["capabilities"] = list;
  return doc;
}

Json withActivity() {
  Json doc = vk::apptest::runningStatus();
  const std::int64_t start = 1700000000;
  Json events = Json::array();
  auto add = [&](std::int64_t offset, const char* kind, const std::string& message) {
    events.push_back({{"at", start + offset}, {"kind", kind}, {"message", message}});
  };
  add(0, "node", "Loaded this node's identity 0x885a…7846");
  add(2, "network", "Network connecting");
  add(31, "network", "Verified the signed directory generation 7 (4 admitted node(s))");
  add(31, "network", "Network connected");
  add(95, "peer", "Verified 0xaaaa…1111 relay.v1 in 41 ms");
  add(95, "peer", "Verified 0xaaaa…1111 relay.v1 in 41 ms");
  add(96, "peer", "Could not fully verify 0xbbbb…2222: hello relay.v1: TIMEOUT");
  add(160, "contribution", "Found this node's existing probe.v1 contribution");
  add(220, "contribution", "Join Velmo Korvex: REQUIRES_ACTION OWNER_BINDING_REQUIRED");
  add(300, "owner", "Binding request bnd_88f5…0a04 checked: waiting for your confirmation");
  add(340, "owner", "Bound this node to its owner's Velmo ID for probe.v1 (binding bnd_88f5…0a04)");
  add(400, "contribution", "Round 13: 3 assignment(s), 3 accepted");
  add(460, "contribution", "Round 14: 0 assignment(s), 0 accepted");
  add(520, "network", "Network degraded: directory refresh failed");
  add(530, "mystery", "Unknown admission event <b>x</b> <img src=x> A&B");
  add(590, "peer",
      "Could not fully verify 0xcccc…3333: GET https://relay-eu-west-1-community-node-with-a-"
      "long-name.nodes.velmo-korvex.example.org:8443/v2/hello: timeout");
  add(600, "peer", "0xdddd…4444 is no longer admitted");
  add(660, "node", "Stopped");
  doc["activity"] = events;
  return doc;
}

// The Network, Capabilities and Activity tabs in the states a person meets.
void addNetworkCapabilityActivityShots(std::vector<Shot>& list) {
  using vk::AppTab;
  auto isRunning = [](const vk::SupervisorState& s) { return s.isRunning(); };
  auto running = [] { return std::optional(vk::apptest::runningStatus()); };
  list.push_back({.name = "30-network-no-status",
                  .bootstrap = false,
                  .tab = AppTab::network,
                  .diagnosticsOpen = true});
  list.push_back({.name = "31-network-connected-peers-diagnostics-open",
                  .status = running,
                  .tab = AppTab::network,
                  .diagnosticsOpen = true,
                  .size = {720, 860},
                  .until = isRunning});
  list.push_back({.name = "32-network-connected-no-nodes",
                  .status =
                      [] {
                        Json doc = vk::apptest::runningStatus();
                        doc["peers"] = Json::array();
                        doc["network"]["admitted_nodes"] = 0;
                        doc["network"]["candidates"] = 0;
                        return std::optional(doc);
                      },
                  .tab = AppTab::network,
                  .diagnosticsOpen = true,
                  .until = isRunning});
  list.push_back({.name = "33-network-degraded-with-error",
                  .status = [] { return std::optional(degradedNetwork()); },
                  .tab = AppTab::network,
                  .diagnosticsOpen = true,
                  .size = {720, 900},
                  .until = isRunning});
  // Without a loaded preset the card names the network of the status document.
  list.push_back({.name = "34-network-narrow-680-long-texts",
                  .bootstrap = false,
                  .status = [] { return std::optional(longNetworkTexts()); },
                  .tab = AppTab::network,
                  .diagnosticsOpen = true,
                  .size = {680, 960}});
  list.push_back({.name = "35-capabilities-no-status",
                  .bootstrap = false,
                  .tab = AppTab::capabilities,
                  .diagnosticsOpen = true});
  list.push_back({.name = "36-capabilities-list-diagnostics-open",
                  .status = [] { return std::optional(withCapabilities()); },
                  .tab = AppTab::capabilities,
                  .diagnosticsOpen = true,
                  .size = {720, 760},
                  .until = isRunning});
  list.push_back({.name = "37-capabilities-narrow-680",
                  .status = [] { return std::optional(withCapabilities()); },
                  .tab = AppTab::capabilities,
                  .diagnosticsOpen = true,
                  .size = {680, 760},
                  .dark = true,
                  .until = isRunning});
  list.push_back({.name = "38-activity-empty",
                  .status = running,
                  .tab = AppTab::activity,
                  .diagnosticsOpen = true,
                  .until = isRunning});
  list.push_back({.name = "39-activity-many-entries",
                  .status = [] { return std::optional(withActivity()); },
                  .tab = AppTab::activity,
                  .size = {720, 760},
                  .until = isRunning});
  list.push_back({.name = "40-activity-narrow-680-diagnostics-open",
                  .status = [] { return std::optional(withActivity()); },
                  .tab = AppTab::activity,
                  .diagnosticsOpen = true,
                  .size = {680, 1600},
                  .until = isRunning});
}

std::vector<Shot> shots() {
  auto running = [] { return std::optional(vk::apptest::runningStatus()); };
  auto isRunning = [](const vk::SupervisorState& s) { return s.isRunning(); };
  std::vector<Shot> list;
  list.push_back({.name = "01-before-start-no-node-id", .bootstrap = false});
  list.push_back({.name = "02-before-first-status-node-id-known", .until = isRunning});
  list.push_back({.name = "03-running-connected", .status = running, .until = isRunning});
  list.push_back({.name = "04-running-connected-diagnostics-open",
                  .status = running,
                  .diagnosticsOpen = true,
                  .size = {720, 900},
                  .until = isRunning});
  list.push_back({.name = "05-daemon-error-document",
                  .status =
                      [] {
                        Json doc = vk::apptest::runningStatus();
                        doc["state"] = "error";
                        doc["error"] =
                            "network preset: open /etc/velmo/network.json: no such "
                            "file or directory";
                        return std::optional(doc);
                      },
                  .until = isRunning});
  list.push_back({.name = "06-backoff-after-exit",
                  .scenario = "exit 2\n",
                  .status = running,
                  .diagnosticsOpen = true,
                  .size = {720, 900},
                  .until = [](const vk::SupervisorState& s) {
                    return s.kind == vk::SupervisorState::Kind::backoff;
                  }});
  list.push_back({.name = "07-fatal-bootstrap", .installDaemon = false});
  list.push_back({.name = "08-product-tier",
                  .tier = vk::ReleaseTier::product,
                  .status = running,
                  .until = isRunning});
  list.push_back({.name = "09-narrow-680-diagnostics-open",
                  .status = running,
                  .diagnosticsOpen = true,
                  .size = {680, 860},
                  .until = isRunning});
  list.push_back({.name = "10-wide-1200",
                  .status = running,
                  .diagnosticsOpen = true,
                  .size = {1200, 860},
                  .until = isRunning});
  list.push_back({.name = "11-long-texts-narrow",
                  .status = [] { return std::optional(longTexts()); },
                  .diagnosticsOpen = true,
                  .size = {680, 960},
                  .until = isRunning});
  list.push_back({.name = "12-long-texts-wide",
                  .status = [] { return std::optional(longTexts()); },
                  .diagnosticsOpen = true,
                  .size = {1100, 900},
                  .until = isRunning});
  // Without a loaded preset the header names the network of the status document.
  list.push_back({.name = "14-long-network-name-narrow",
                  .bootstrap = false,
                  .status = [] { return std::optional(longTexts()); },
                  .size = {680, 600}});
  list.push_back({.name = "15-dark-theme-error",
                  .status =
                      [] {
                        Json doc = vk::apptest::runningStatus();
                        doc["state"] = "error";
                        doc["error"] = "runtime: the status file could not be written";
                        return std::optional(doc);
                      },
                  .diagnosticsOpen = true,
                  .size = {720, 860},
                  .dark = true,
                  .until = isRunning});
  list.push_back({.name = "16-dark-theme-restarting",
                  .scenario = "exit 2\n",
                  .dark = true,
                  .until = [](const vk::SupervisorState& s) {
                    return s.kind == vk::SupervisorState::Kind::backoff;
                  }});
  list.push_back({.name = "13-overview-placeholder",
                  .status = running,
                  .tab = vk::AppTab::overview,
                  .until = isRunning});
  addNetworkCapabilityActivityShots(list);
  return list;
}

bool save(const QPixmap& picture, const QString& path) {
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
  p.setColor(QPalette::AlternateBase, window);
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
  ModelFixture fixture(dir.path(),
                       {.tier = shot.tier, .daemon = shot.installDaemon ? VK_FAKE_DAEMON : ""});
  vk::MemoryPasteboard pasteboard;
  vk::MainWindow window(fixture.model(), pasteboard, {.trayAvailable = [] { return true; }});
  if (shot.bootstrap) {
    vk::apptest::writeText(fixture.nodeDir() + "/fake-daemon.scenario", shot.scenario);
    fixture.model().bootstrap();
    if (shot.until && !vk::apptest::waitFor(
                          [&] { return shot.until(fixture.model().supervisor().state()); }, 20s)) {
      std::fprintf(stderr, "app_screenshots: %s: the daemon did not reach its state\n",
                   shot.name.c_str());
    }
  }
  if (shot.status) {
    if (auto doc = shot.status()) fixture.showStatus(*doc);
  }
  fixture.model().setTab(shot.tab);
  if (shot.diagnosticsOpen) {
    for (auto* section : window.page(shot.tab)->findChildren<vk::Advanced*>()) {
      section->setOpen(true);
    }
  }
  window.resize(shot.size);
  window.show();
  vk::apptest::waitFor([] { return false; }, 150ms);
  const bool ok =
      save(window.grab(), out.filePath(QString::fromStdString(shot.name) + QStringLiteral(".png")));
  fixture.model().stopForQuit();
  return ok;
}

bool renderTrayMenu(const QDir& out) {
  testsupport::TempDir dir;
  ModelFixture fixture(dir.path(), {});
  vk::MemoryPasteboard pasteboard;
  vk::TrayIcon tray(fixture.model(), pasteboard);
  tray.menu()->adjustSize();
  tray.menu()->show();
  vk::apptest::waitFor([] { return false; }, 50ms);
  const bool ok = save(tray.menu()->grab(), out.filePath(QStringLiteral("20-tray-menu.png")));
  tray.menu()->hide();
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: app_screenshots <folder>\n");
    return 2;
  }
  QDir out(QString::fromLocal8Bit(argv[1]));
  if (!out.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "app_screenshots: cannot create %s\n", argv[1]);
    return 1;
  }
  bool ok = true;
  for (const Shot& shot : shots()) ok = render(shot, out) && ok;
  ok = renderTrayMenu(out) && ok;
  ok = vkshots::renderBindingShots(out) && ok;
  return ok ? 0 : 1;
}
