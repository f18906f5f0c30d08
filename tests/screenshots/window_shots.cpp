// The screenshot states of the Node, Network, Capabilities, Activity and Settings tabs and
// of the tray menu before the start.
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <cstdio>
#include <string>

#include "desktop/views/settings_tab.h"
#include "tests/screenshots/shot.h"

namespace vkshots {
namespace {

using vk::AppTab;

// Used as a shot's until: the wait after start-up ends once the supervisor reports its backoff
// state, which the exit scenarios below reach after the fake daemon quits.
bool backingOff(const vk::SupervisorState& state) {
  return state.kind == vk::SupervisorState::Kind::backoff;
}

// Every builder below starts from a fresh copy of this document, so what one shot changes never
// reaches another.
Json running() { return vk::apptest::runningStatus(); }

// Keeps the whole running document but sets its state to error and puts the message in the error
// field.
Json withError(const std::string& error) {
  Json doc = running();
  doc["state"] = "error";
  doc["error"] = error;
  return doc;
}

// Makes each Node tab text longer than a line: an error that embeds the full node ID, a version
// with a long build suffix, a 40-digit commit and a many-word network name, pictured both narrow
// and wide.
Json longTexts() {
  Json doc = running();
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

// Takes the first peer of the running document as a template, so every field not set here keeps
// the fixture's value, and replaces only the id, class and hello results.
Json relayPeer(const std::string& id, const std::string& klass, Json hello) {
  Json peer = running()["peers"][0];
  peer["node_id"] = id;
  peer["class"] = klass;
  peer["hello"] = std::move(hello);
  return peer;
}

// A degraded network with no admitted nodes and three peers: a verified first-party relay with a
// 38 ms round trip, an unreachable community relay whose hello timed out, and a short-id peer with
// no hello and a refused descriptor.
Json degradedNetwork() {
  Json doc = running();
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
  // Markup-like text and an ampersand in an endpoint, so the picture shows what the view makes of
  // them.
  silent["endpoint"] = "<b>x</b> <img src=x> A&B";
  doc["peers"] = Json::array({fast, community, silent});
  return doc;
}

// Builds on the degraded network: its name becomes one run without blanks, and the control
// address, the reason and the first peer's endpoint each get longer than the 680-wide column.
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

// 64 listed relay nodes in every mix the node's checks give: first-party and community
// relays, fully verified, failed hellos, no hellos, refused descriptors, nodes not ready,
// with and without a round-trip time.
Json manyPeers() {
  Json doc = running();
  // The admitted count matches the 64 listed peers, while the candidate count differs from it.
  doc["network"]["admitted_nodes"] = 64;
  doc["network"]["candidates"] = 71;
  Json peers = Json::array();
  // A fixed seed gives the same 64 ids on every run, so the pictures stay comparable from one run
  // to the next.
  std::uint64_t seed = 0x9e3779b97f4a7c15ULL;
  for (int i = 0; i < 64; ++i) {
    std::string id = "0x";
    for (int digit = 0; digit < 64; ++digit) {
      // One multiply-add step on the 64-bit state. Unsigned arithmetic wraps modulo 2^64, and the
      // top four bits pick the next hex digit, 64 digits per id.
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      id += "0123456789abcdef"[(seed >> 60) & 0xf];
    }
    // Every third peer (0, 3, 6 …) is first-party, and the rest are community.
    const bool firstParty = i % 3 == 0;
    Json hello = Json::object();
    // The hello mix repeats every five peers. Peers 0 and 1 are verified; 2 is verified on
    // relay.v1 but timed out on relay.v2; 3 has a bad signature on relay.v1; 4 is left empty. Peer
    // 7 takes case 7 % 5 = 2.
    switch (i % 5) {
      case 0:
      case 1:
        hello = {{"relay.v1", "verified"}};
        break;
      case 2:
        hello = {{"relay.v1", "verified"}, {"relay.v2", "failed:TIMEOUT"}};
        break;
      case 3:
        hello = {{"relay.v1", "failed:BAD_SIGNATURE"}};
        break;
      default:
        break;  // not checked yet
    }
    Json peer = relayPeer(id, firstParty ? "velmo_first_party" : "community", hello);
    peer["endpoint"] = firstParty ? "https://relay-" + std::to_string(i) + ".velmo.example:8443"
                                  : "https://node-" + std::to_string(i) + ".community.example.net";
    // Independent cycles mix in the other states: peers 3, 10, 17 … have a refused descriptor,
    // peers 5, 16, 27 … are not ready, and only even peers carry a round-trip time.
    if (i % 7 == 3) peer["descriptor"] = "refused";
    if (i % 11 == 5) peer["ready"] = "not_ready";
    // 18 ms plus a spread below 400. Peer 0 gets 18, and peer 12 gets 18 + 444 % 400 = 62.
    if (i % 2 == 0) peer["rtt_ms"] = 18 + (i * 37) % 400;
    peers.push_back(peer);
  }
  doc["peers"] = peers;
  return doc;
}

// Documents at the read cap: thousands of listed relays, a megabyte network error and a
// network name without a break (the views show what fits and the display bound of each text).
Json thousandsOfPeers() {
  Json doc = manyPeers();
  // A copy of the 64 generated peers, taken before doc's array is replaced below.
  const Json some = doc["peers"];
  Json peers = Json::array();
  for (int i = 0; i < 2500; ++i) {
    Json peer = some[static_cast<std::size_t>(i % 64)];
    // Peer i reuses template i % 64 and gets its own id: 0x, 58 a's and 100000 + i. All 2500 ids
    // differ; peer 2499 ends in 102499.
    peer["node_id"] = "0x" + std::string(58, 'a') + std::to_string(100000 + i);
    peers.push_back(peer);
  }
  doc["peers"] = peers;
  doc["network"]["admitted_nodes"] = 2500;
  return doc;
}

// Much longer unbroken runs: a 500000-character name, a 100000-character host in the control
// address, a 200000-character host in the first peer's endpoint and a node id of 300002
// characters.
Json hugeUnbrokenTexts() {
  Json doc = degradedNetwork();
  doc["network"]["name"] = std::string(500000, 'N');
  // Whole 39-character words are appended after the 11-character prefix until the text reaches
  // 600000, so it ends at 11 + 39 × 15385 = 600026 characters.
  std::string reason = "directory: ";
  while (reason.size() < 600000) reason += "x509certificatesignedbyunknownauthority";
  doc["network"]["reason"] = reason;
  doc["network"]["control"] = "https://" + std::string(100000, 'c') + ".example:8443";
  doc["peers"][0]["endpoint"] = "https://" + std::string(200000, 'r') + ".example:8443";
  doc["peers"][0]["node_id"] = "0x" + std::string(300000, 'f');
  return doc;
}

// 19 500 events, more than the daemon keeps: the newest 50 show.
Json thousandsOfEvents() {
  // Times rise by one second per event. Odd events are network events with one repeated message;
  // even ones are peer events naming their index, such as Verified 0x18.
  Json doc = running();
  Json events = Json::array();
  for (int i = 0; i < 19500; ++i) {
    events.push_back(
        {{"at", 1700000000 + i},
         {"kind", i % 2 ? "network" : "peer"},
         {"message", i % 2 ? "Network connected" : "Verified 0x" + std::to_string(i)}});
  }
  doc["activity"] = events;
  return doc;
}

// Events whose kind and message are long runs without a break.
Json hugeUnbrokenEvents() {
  // Two events: one whose kind is an unknown 100007-character word with a 400000-character
  // message, and a peer event whose message holds a 300000-character run between ordinary words.
  Json doc = running();
  doc["activity"] = Json::array({
      {{"at", 1700000000},
       {"kind", "mystery" + std::string(100000, 'k')},
       {"message", std::string(400000, 'm')}},
      {{"at", 1700000060},
       {"kind", "peer"},
       {"message",
        "Could not fully verify 0x" + std::string(300000, 'e') + ": descriptor refused"}},
  });
  return doc;
}

// An active contribution and four capabilities. None is served, all give the same reason, and they
// have 4, 4, 0 and 1 network nodes; one has a long dotted id.
Json withCapabilities() {
  Json doc = running();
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

// A session's events as offsets in seconds from one start time: node, network, peer, contribution
// and owner events, an unknown kind with markup-like text, and a long unbroken address.
Json withActivity() {
  Json doc = running();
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
  // The same event again at the same second, so the document holds a repeated entry.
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

// The info keys of a build from a release pipeline.
Json releaseInfo(const char* signing) {
  // Fixed version and commit values with the signing identity passed in; a shot's info adds these
  // to its info.json keys.
  return {{"CFBundleShortVersionString", "2.1.0"},
          {"VelmoBuildCommit", "4eac95d1c2b3a4f5e6d7c8b9a0f1e2d3c4b5a697"},
          {"VelmoNodeBinaryVersion", "2.1.0"},
          {"VelmoSigning", signing}};
}

void addNodeShots(std::vector<Shot>& list) {
  // Without the start-up there is no preset and no daemon, so this is the tab before anything is
  // known.
  list.push_back({.name = "node-01-before-start-no-node-id", .bootstrap = false});
  // No set-up: pictured once the supervisor is running, before any status document has been shown.
  list.push_back({.name = "node-02-before-first-status-node-id-known"});
  list.push_back({.name = "node-03-running-connected", .setUp = showing(running())});
  list.push_back({.name = "node-04-running-connected-diagnostics-open",
                  .diagnosticsOpen = true,
                  .size = {720, 900},
                  .setUp = showing(running())});
  // The window as it opens: the diagnostics open fit its page.
  list.push_back({.name = "node-05-diagnostics-open-720x600",
                  .diagnosticsOpen = true,
                  .setUp = showing(running())});
  // Times in the user's locale: American English, then German on a dark desktop.
  list.push_back({.name = "node-08-times-en-us", .setUp = showing(running()), .locale = "en_US"});
  list.push_back({.name = "node-09-times-de-de-dark",
                  .dark = true,
                  .setUp = showing(running()),
                  .locale = "de_DE"});
  list.push_back({.name = "node-06-daemon-error-document",
                  .setUp = showing(withError(
                      "network preset: open /etc/velmo/network.json: no such file or directory"))});
  // The scenario makes the fake daemon exit, the wait ends in backoff, and the running document is
  // then shown over that restarting state.
  list.push_back({.name = "node-07-backoff-after-exit",
                  .scenario = "exit 2\n",
                  .until = backingOff,
                  .diagnosticsOpen = true,
                  .size = {720, 900},
                  .setUp = showing(running())});
  // No daemon in the install tree, so the start-up fails and that failure ends the wait.
  list.push_back({.name = "node-08-fatal-bootstrap", .installDaemon = false});
  // The same running state under the product tier instead of the default developer preview.
  list.push_back({.name = "node-09-product-tier",
                  .tier = vk::ReleaseTier::product,
                  .setUp = showing(running())});
  list.push_back({.name = "node-10-narrow-680-diagnostics-open",
                  .diagnosticsOpen = true,
                  .size = {680, 860},
                  .setUp = showing(running())});
  list.push_back({.name = "node-11-wide-1200",
                  .diagnosticsOpen = true,
                  .size = {1200, 860},
                  .setUp = showing(running())});
  list.push_back({.name = "node-12-long-texts-narrow",
                  .diagnosticsOpen = true,
                  .size = {680, 960},
                  .setUp = showing(longTexts())});
  list.push_back({.name = "node-13-long-texts-wide",
                  .diagnosticsOpen = true,
                  .size = {1100, 900},
                  .setUp = showing(longTexts())});
  // Without a loaded preset the header names the network of the status document.
  list.push_back({.name = "node-14-long-network-name-narrow",
                  .bootstrap = false,
                  .size = {680, 600},
                  .setUp = showing(longTexts())});
  list.push_back({.name = "node-15-dark-theme-error",
                  .diagnosticsOpen = true,
                  .size = {720, 860},
                  .dark = true,
                  .setUp = showing(withError("runtime: the status file could not be written"))});
  list.push_back({.name = "node-16-dark-theme-restarting",
                  .scenario = "exit 2\n",
                  .until = backingOff,
                  .dark = true});
}

void addNetworkShots(std::vector<Shot>& list) {
  // No start-up: the Network tab with nothing to show, diagnostics open.
  list.push_back({.name = "network-01-no-status",
                  .bootstrap = false,
                  .tab = AppTab::network,
                  .diagnosticsOpen = true});
  list.push_back({.name = "network-02-connected-peers-diagnostics-open",
                  .tab = AppTab::network,
                  .diagnosticsOpen = true,
                  .size = {720, 860},
                  .setUp = showing(running())});
  // A connected network that lists no peers and counts zero admitted nodes and zero candidates.
  Json noNodes = running();
  noNodes["peers"] = Json::array();
  noNodes["network"]["admitted_nodes"] = 0;
  noNodes["network"]["candidates"] = 0;
  list.push_back({.name = "network-03-connected-no-nodes",
                  .tab = AppTab::network,
                  .diagnosticsOpen = true,
                  .setUp = showing(noNodes)});
  list.push_back({.name = "network-04-degraded-with-error",
                  .tab = AppTab::network,
                  .diagnosticsOpen = true,
                  .size = {720, 900},
                  .setUp = showing(degradedNetwork())});
  // Without a loaded preset the card names the network of the status document.
  list.push_back({.name = "network-05-narrow-680-long-texts",
                  .bootstrap = false,
                  .tab = AppTab::network,
                  .diagnosticsOpen = true,
                  .size = {680, 960},
                  .setUp = showing(longNetworkTexts())});
  list.push_back({.name = "network-06-64-peers-diagnostics-open",
                  .tab = AppTab::network,
                  .diagnosticsOpen = true,
                  .setUp = showing(manyPeers())});
  // The same 64 peers as the shot before, pictured as the whole page rather than the window's view
  // of it.
  list.push_back({.name = "network-07-64-peers-whole-page",
                  .tab = AppTab::network,
                  .diagnosticsOpen = true,
                  .setUp = showing(manyPeers()),
                  .target = [](Scene& s) { return wholePage(s, AppTab::network); }});
  list.push_back({.name = "network-08-64-peers-narrow-680-dark-whole-page",
                  .tab = AppTab::network,
                  .diagnosticsOpen = true,
                  .size = {680, 600},
                  .dark = true,
                  .setUp = showing(manyPeers()),
                  .target = [](Scene& s) { return wholePage(s, AppTab::network); }});
  // All 2500 peers at the window's minimum content size, with the diagnostics closed.
  list.push_back({.name = "network-09-2500-peers-smallest-680",
                  .tab = AppTab::network,
                  .size = vk::MainWindow::kContentMinimum,
                  .setUp = showing(thousandsOfPeers())});
  list.push_back({.name = "network-10-2500-peers-wide-1200-diagnostics-open",
                  .tab = AppTab::network,
                  .diagnosticsOpen = true,
                  .size = {1200, 900},
                  .setUp = showing(thousandsOfPeers())});
  list.push_back({.name = "network-11-huge-unbroken-texts-smallest-680",
                  .bootstrap = false,
                  .tab = AppTab::network,
                  .diagnosticsOpen = true,
                  .size = vk::MainWindow::kContentMinimum,
                  .setUp = showing(hugeUnbrokenTexts()),
                  .target = [](Scene& s) { return wholePage(s, AppTab::network); }});
  list.push_back({.name = "network-12-huge-unbroken-texts-wide-1200",
                  .bootstrap = false,
                  .tab = AppTab::network,
                  .diagnosticsOpen = true,
                  .size = {1200, 900},
                  .setUp = showing(hugeUnbrokenTexts())});
}

void addCapabilityAndActivityShots(std::vector<Shot>& list) {
  // No start-up: the Capabilities tab before any status document.
  list.push_back({.name = "capabilities-01-no-status",
                  .bootstrap = false,
                  .tab = AppTab::capabilities,
                  .diagnosticsOpen = true});
  list.push_back({.name = "capabilities-02-list-diagnostics-open",
                  .tab = AppTab::capabilities,
                  .diagnosticsOpen = true,
                  .size = {720, 760},
                  .setUp = showing(withCapabilities())});
  list.push_back({.name = "capabilities-03-narrow-680",
                  .tab = AppTab::capabilities,
                  .diagnosticsOpen = true,
                  .size = {680, 760},
                  .dark = true,
                  .setUp = showing(withCapabilities())});
  list.push_back({.name = "activity-01-empty",
                  .tab = AppTab::activity,
                  .diagnosticsOpen = true,
                  .setUp = showing(running())});
  list.push_back({.name = "activity-02-many-entries",
                  .tab = AppTab::activity,
                  .size = {720, 760},
                  .setUp = showing(withActivity())});
  list.push_back({.name = "activity-03-narrow-680-diagnostics-open",
                  .tab = AppTab::activity,
                  .diagnosticsOpen = true,
                  .size = {680, 1600},
                  .setUp = showing(withActivity())});
  // 19500 events at the smallest size, pictured as the whole page however long it grows.
  list.push_back({.name = "activity-04-19500-events-smallest-680-whole-page",
                  .tab = AppTab::activity,
                  .diagnosticsOpen = true,
                  .size = vk::MainWindow::kContentMinimum,
                  .setUp = showing(thousandsOfEvents()),
                  .target = [](Scene& s) { return wholePage(s, AppTab::activity); }});
  list.push_back({.name = "activity-05-huge-unbroken-events-wide-1200",
                  .tab = AppTab::activity,
                  .diagnosticsOpen = true,
                  .size = {1200, 900},
                  .setUp = showing(hugeUnbrokenEvents())});
  // The clock stays on the 24-hour clock in American English; the raw log's times follow it.
  list.push_back({.name = "activity-06-times-en-us-680-diagnostics-open",
                  .tab = AppTab::activity,
                  .diagnosticsOpen = true,
                  .size = {680, 720},
                  .setUp = showing(withActivity()),
                  .locale = "en_US"});
  list.push_back({.name = "activity-07-times-de-de-680-diagnostics-open-dark",
                  .tab = AppTab::activity,
                  .diagnosticsOpen = true,
                  .size = {680, 720},
                  .dark = true,
                  .setUp = showing(withActivity()),
                  .locale = "de_DE"});
}

void addSettingsShots(std::vector<Shot>& list) {
  list.push_back({.name = "settings-01-developer-preview",
                  .tab = AppTab::settings,
                  .size = {720, 1000},
                  .setUp = showing(running())});
  // The product tier with release info keys, in a window tall enough for the open diagnostics.
  list.push_back({.name = "settings-02-product-tier-diagnostics-open",
                  .tier = vk::ReleaseTier::product,
                  .info = releaseInfo("developer-id"),
                  .tab = AppTab::settings,
                  .diagnosticsOpen = true,
                  .size = {720, 1200},
                  .setUp = showing(running())});
  // The order matters here: the document is shown, the failure is set on the login items, and only
  // then is the toggle clicked, so the click meets the failure and its message.
  list.push_back({.name = "settings-03-login-item-change-failed",
                  .tab = AppTab::settings,
                  .size = {720, 600},
                  .setUp = [](Scene& s) {
                    s.show(running());
                    s.fixture.loginItems().failRegister(
                        "Could not write the startup entry "
                        "~/.config/autostart/org.velmo.korvex.preview.desktop.");
                    s.window.settingsTab()->launchAtLoginToggle()->click();
                  }});
  // The daemon ignores SIGTERM, so the restart waits for it and the spinner turns.
  list.push_back({.name = "settings-04-restarting",
                  .scenario = "ignore-term\n",
                  .tab = AppTab::settings,
                  .size = {720, 600},
                  .setUp = [](Scene& s) {
                    s.show(running());
                    s.window.settingsTab()->restartButton()->click();
                  }});
  list.push_back({.name = "settings-05-narrow-680-diagnostics-open",
                  .info = releaseInfo("identity:Velmo Korvex Development (4F2A9C)"),
                  .tab = AppTab::settings,
                  .diagnosticsOpen = true,
                  .size = {680, 1200},
                  .setUp = showing(running())});
  // Both failures at once under the product tier. The login item fails first, then a restart
  // begins that waits on a daemon ignoring the stop, so the narrow dark page holds the error and
  // the restart together.
  list.push_back({.name = "settings-06-narrow-680-dark-failed-and-restarting",
                  .tier = vk::ReleaseTier::product,
                  .scenario = "ignore-term\n",
                  .tab = AppTab::settings,
                  .size = {680, 600},
                  .dark = true,
                  .setUp = [](Scene& s) {
                    s.show(running());
                    s.fixture.loginItems().failRegister(
                        "Could not create the folder ~/.config/autostart: Permission denied.");
                    s.window.settingsTab()->launchAtLoginToggle()->click();
                    s.window.settingsTab()->restartButton()->click();
                  }});
}

}  // namespace

// The four groups are added in a fixed order, then the tray menu is pictured without a start-up.
void addWindowShots(std::vector<Shot>& list) {
  addNodeShots(list);
  addNetworkShots(list);
  addCapabilityAndActivityShots(list);
  addSettingsShots(list);
  // target pictures the tray's menu instead of the window.
  list.push_back({.name = "tray-01-before-start",
                  .bootstrap = false,
                  .target = [](Scene& s) -> QWidget* { return s.tray.menu(); }});
}

}  // namespace vkshots
