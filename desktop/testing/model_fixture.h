// A real app model over a temporary install tree and data folder, with fakes for every seam
// (defaults, processes, log, clock, workspace), for the app model's and the views' tests and
// the screenshot program: they show it status documents by writing node/v2/status.json and reading
// it (waiting until the model has applied the read). `bootstrap` runs the model's real start-up
// against a daemon program given by the test. Header only; one test thread, GUI thread.
#ifndef DESKTOP_TESTING_MODEL_FIXTURE_H_
#define DESKTOP_TESTING_MODEL_FIXTURE_H_

#include <sys/stat.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "desktop/model/app_model.h"
#include "desktop/platform/clock.h"
#include "desktop/platform/locale_time_format.h"
#include "desktop/platform/login_item_service.h"
#include "desktop/platform/process_table.h"
#include "desktop/platform/signing_assessment.h"
#include "desktop/platform/system_log.h"
#include "desktop/platform/user_defaults.h"
#include "desktop/platform/workspace.h"
#include "desktop/testing/wait_until.h"

namespace vk::apptest {

inline constexpr const char* kNodeID =
    "0x885adf9e89055fd37a956ba3d08d266e4f4306fb0613fbd1f2dbd46938d17846";
inline const BundleIdentifiers kIds{"org.velmo.korvex", "org.velmo.korvex.preview"};

// A document of a node that runs, is connected and checks two peers (one fully verified).
inline nlohmann::json runningStatus() {
  using nlohmann::json;
  auto peer = [](const char* id, const char* hello) {
    return json{{"node_id", id},
                {"class", "velmo_first_party"},
                {"endpoint", "https://relay-1.example:8443"},
                {"profiles", json::array({"relay.v1"})},
                {"admitted_until", 1702592000},
                {"descriptor", "verified"},
                {"hello", {{"relay.v1", hello}}},
                {"clock", "ok"},
                {"ready", "ready"},
                {"accounting", "fresh"}};
  };
  return json{
      {"schema", "velmo-korvex/desktop-node-status@1"},
      {"software",
       {{"name", "velmo-desktop-node"},
        {"version", "1.0.0"},
        {"commit", "c0ffee1234567890abcdef"},
        {"platform", "linux/amd64"}}},
      {"pid", 4242},
      {"state", "running"},
      {"started_at", 1700000000},
      {"updated_at", 1700000100},
      {"node",
       {{"node_id", kNodeID},
        {"model", "canonical-v2"},
        {"identity_created", true},
        {"identity_since", 1690000000},
        {"admission", {{"state", "candidate"}}},
        {"serving", json::array()},
        {"capabilities", json::array()},
        {"provider", ""},
        {"leases_held", 0},
        {"accounting", "none"}}},
      {"network",
       {{"name", "Velmo Devnet"},
        {"network", "devnet"},
        {"env", "development"},
        {"control", "https://127.0.0.1:8443"},
        {"state", "connected"},
        {"generation", 7},
        {"issued_at", 1699990000},
        {"expires_at", 1700090000},
        {"last_ok_at", 1700000030},
        {"last_attempt_at", 1700000095},
        {"admitted_nodes", 4},
        {"candidates", 6},
        {"profiles", json::array({"relay.v1"})}}},
      {"peers", json::array({peer("0xaaaa", "verified"), peer("0xbbbb", "failed:TIMEOUT")})},
      {"activity", json::array()},
  };
}

// The document a daemon writes as it refuses to run, before it exits: state "error" with
// `error`, as one line for the fake daemon's "status" directive, its pid "{pid}" (the fake
// daemon's own) unless another is given.
inline std::string errorDocumentLine(const std::string& error, const std::string& pid = "{pid}") {
  auto doc = runningStatus();
  doc["state"] = "error";
  doc["error"] = error;
  doc["pid"] = 0;
  std::string text = doc.dump();
  const std::string field = "\"pid\":0";
  return text.replace(text.find(field), field.size(), "\"pid\":" + pid);
}

// The contribution block of a node in join `state` (with `reason`), its last command `action`
// (an object, or null for none).
inline nlohmann::json contributionBlock(const std::string& state, const std::string& reason = "",
                                        nlohmann::json action = nullptr) {
  using nlohmann::json;
  const json reach = {{"env", "development"},
                      {"control", "https://127.0.0.1:8443"},
                      {"reachable", true},
                      {"error", ""},
                      {"checked_at", 1700000040}};
  json block = {
      {"role", "probe.v1"},
      {"probe_keys", "probe-1=ed25519:0x" + std::string(64, 'b')},
      {"join",
       {{"schema", "velmo-korvex/probe-join-status@1"},
        {"role", "probe.v1"},
        {"node_id", kNodeID},
        {"state", state},
        {"reason", reason},
        {"intent", state == "NOT_JOINED" ? "none" : "joined"},
        {"admission", nullptr},
        {"network", reach},
        {"public_endpoint_required", false},
        {"payout_enabled", false},
        {"updated_at", 1700000041}}},
      {"contribution",
       {{"schema", "velmo-korvex/probe-contribution@1"},
        {"role", "probe.v1"},
        {"node_id", kNodeID},
        {"state", state},
        {"round", 12},
        {"assignments", 3},
        {"reported", 3},
        {"receipts",
         {{"verified", 2},
          {"negative_corroborated", 0},
          {"negative_uncorroborated", 0},
          {"negative_contradicted", 0},
          {"negative_voided", 0}}},
        {"work_units", 2},
        {"accounting", "control-plane-signed"},
        {"payout", {{"enabled", false}, {"status", "DISABLED"}}},
        {"network", reach},
        {"updated_at", 1700000043}}},
      {"receipts", json::array()},
      {"next_step_at", 1700000160},
  };
  if (!action.is_null()) block["action"] = std::move(action);
  return block;
}

// The owner block in owner `state`, with the devnet's binding page and, when given, the
// daemon's check of a binding request (`preview`) or its answer to a bind (`action`).
inline nlohmann::json ownerBlock(const std::string& state, nlohmann::json preview = nullptr,
                                 nlohmann::json action = nullptr) {
  nlohmann::json block = {
      {"state", state},
      {"registry", "https://127.0.0.1:8445"},
      {"binding_link", "https://127.0.0.1:8446/bind?node=" + std::string(kNodeID)},
      {"platform", "linux/amd64"},
      {"capabilities", nlohmann::json::array({"probe.v1"})},
  };
  if (!preview.is_null()) block["preview"] = std::move(preview);
  if (!action.is_null()) block["action"] = std::move(action);
  return block;
}

// The daemon's answer to a command: {id, action, state, at} (with `error` when given).
inline nlohmann::json actionRecord(const std::string& id, const std::string& action,
                                   const std::string& state, const std::string& error = "") {
  nlohmann::json record = {{"id", id}, {"action", action}, {"state", state}, {"at", 1700000050}};
  if (!error.empty()) record["error"] = error;
  return record;
}

// A checked binding request for this node that expires at `expiresAt`.
inline nlohmann::json readyPreview(const std::string& id, std::int64_t expiresAt) {
  return {{"id", id},
          {"state", "ready"},
          {"binding", "bnd_88f567fed72cfa2c98dcfbe1d6be0a04"},
          {"node", kNodeID},
          {"platform", "linux/amd64"},
          {"capabilities", nlohmann::json::array({"probe.v1"})},
          {"env", "development"},
          {"issued_at", expiresAt - 600},
          {"expires_at", expiresAt},
          {"code", "B1A0-26EF"},
          {"velmo_id", "velmoid_BYZ1Y7F9P8CVJGTYENYN9MNXQF"},
          {"at", 1700000060}};
}

// Runs the event loop until `done` holds or `limit` has passed; whether it held.
inline bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  return waitUntil(done, limit);
}

inline void writeText(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::trunc | std::ios::binary) << text;
}

class ModelFixture {
 public:
  struct Setup {
    ReleaseTier tier = ReleaseTier::devPreview;
    // Extra info.json keys (VelmoNodeBinaryVersion …).
    nlohmann::json info = nlohmann::json::object();
    // The daemon program to install in the tree (a copy of it); none: no daemon.
    std::string daemon;
    AppModel::Periods periods;
    // The login item's state when the model is made.
    LoginItemStatus loginItem = LoginItemStatus::notRegistered;
    // The code-signing assessment tool (none, as on Linux) and its limits.
    std::optional<std::string> signingTool;
    SigningAssessment::Limits signingLimits;
    // The locale the screens word their times in: the C locale's fixed words unless a test
    // shows another.
    std::string locale = "C";
    // Texts the user defaults hold when the model is made (as an earlier run left them).
    std::map<std::string, std::string> storedTexts;
    // How the status document is read; none: from its file.
    StatusFileReader::ReadFile readStatusFile;
  };

  // `folder` exists and is the caller's; the tree and the data go inside it.
  ModelFixture(const std::string& folder, Setup setup)
      : m_root(folder + "/bundle"),
        m_data(folder + "/data"),
        m_loginItems(setup.loginItem),
        m_signing(setup.signingTool, setup.signingLimits),
        m_times(setup.locale) {
    nlohmann::json info = {
        {"CFBundleIdentifier", setup.tier == ReleaseTier::product ? kIds.product : kIds.preview},
        {"VelmoReleaseTier", setup.tier == ReleaseTier::product ? "product" : "developer-preview"}};
    info.update(setup.info);
    writeText(m_root + "/share/velmo-korvex/info.json", info.dump(2));
    const std::string env = setup.tier == ReleaseTier::product ? "production" : "development";
    const std::string keys = "dir-1=0x" + std::string(64, 'a');
    writeText(m_root + "/share/velmo-korvex/network.json",
              nlohmann::json{
                  {"schema", "velmo-korvex/desktop-network@2"},
                  {"name", setup.tier == ReleaseTier::product ? "Velmo Korvex" : "Velmo Devnet"},
                  {"network", "devnet"},
                  {"env", env},
                  {"control", "https://127.0.0.1:8443"},
                  {"directory_keys", keys}}
                  .dump(2));
    writeText(m_root + "/share/velmo-korvex/probe-network.json",
              nlohmann::json{{"schema", "velmo-korvex/probe-network@1"},
                             {"env", env},
                             {"control", "https://127.0.0.1:8443"},
                             {"probe_keys", "probe-1=0x" + std::string(64, 'b')},
                             {"directory_keys", keys}}
                  .dump(2));
    std::filesystem::create_directories(m_root + "/bin");
    if (!setup.daemon.empty()) {
      const std::string target = m_root + "/libexec/velmo-korvex/velmo-desktop-node";
      std::filesystem::create_directories(m_root + "/libexec/velmo-korvex");
      std::filesystem::copy_file(setup.daemon, target,
                                 std::filesystem::copy_options::overwrite_existing);
      ::chmod(target.c_str(), 0755);
    }
    std::filesystem::create_directories(m_data + "/node/v2");
    for (const auto& [key, text] : setup.storedTexts) m_defaults.setString(key, text);
    m_model = std::make_unique<AppModel>(
        AppModel::Deps{Bundle::at(m_root), kIds, DataPaths{m_data}, m_defaults, m_processes, m_log,
                       m_clock, m_workspace, m_loginItems, m_signing, m_times,
                       std::move(setup.readStatusFile)},
        setup.periods);
  }

  ~ModelFixture() {
    // A daemon the model started goes with the test.
    if (m_model) m_model->stopForQuit();
  }

  // The model's real start-up with the installed daemon steered by `scenario` (the fake
  // daemon's directives); true once the daemon runs.
  bool bootstrap(const std::string& scenario = "") {
    writeText(nodeDir() + "/fake-daemon.scenario", scenario);
    m_model->bootstrap();
    using namespace std::chrono_literals;
    // With the start-up's first status read applied, as every read the fixture starts.
    return waitFor([&] { return m_model->fatal() || m_model->supervisor().state().isRunning(); },
                   20s) &&
           !m_model->fatal() && awaitStatusRead();
  }

  AppModel& model() { return *m_model; }
  FakeWorkspace& workspace() { return m_workspace; }
  FakeClock& clock() { return m_clock; }
  MemoryLog& log() { return m_log; }
  MemoryDefaults& defaults() { return m_defaults; }
  FakeLoginItemService& loginItems() { return m_loginItems; }
  FakeProcessTable& processes() { return m_processes; }
  const std::string& root() const { return m_root; }
  const std::string& data() const { return m_data; }

  // The daemon's working folder, where the fake daemon reads its scenario.
  std::string nodeDir() const { return m_data + "/node"; }

  // Shows this document as the daemon's latest status: while a daemon runs, as that daemon
  // writes it (with its pid). A document of an earlier daemon goes through showStatusText.
  void showStatus(nlohmann::json document) {
    const SupervisorState state = m_model->supervisor().state();
    if (state.isRunning() && document.is_object()) document["pid"] = state.pid;
    showStatusText(document.dump(2));
  }
  void showStatusText(const std::string& text) {
    writeText(m_data + "/node/v2/status.json", text);
    readStatus();
  }
  // As before the daemon's first document.
  void clearStatus() {
    std::filesystem::remove(m_data + "/node/v2/status.json");
    readStatus();
  }
  // A status read as the timer starts one, applied before this returns.
  void readStatus() {
    m_model->readStatus();
    awaitStatusRead();
  }
  // Runs the event loop until the model has applied every status read it started (they are
  // read and decoded on its worker and applied from the event loop); false after `limit`.
  // It waits on the model's state, not on `changed`, so it also serves a caller that blocks
  // the model's signals.
  bool awaitStatusRead(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    QElapsedTimer clock;
    clock.start();
    // Lets the wait below come back now and then even if the result never arrived.
    QTimer beat;
    beat.start(50);
    while (m_model->readingStatus()) {
      if (clock.elapsed() > limit.count()) return false;
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // What the last read's views posted for themselves, as the app's event loop runs it
    // before it paints: a dialog first shown lays out, and its labels' new widths post a
    // layout again, a pass or two later than the read's answer.
    for (int pass = 0; pass < 3; ++pass) QCoreApplication::processEvents();
    return true;
  }

 private:
  std::string m_root;
  std::string m_data;
  MemoryDefaults m_defaults;
  FakeProcessTable m_processes;
  MemoryLog m_log;
  FakeClock m_clock;
  FakeWorkspace m_workspace;
  FakeLoginItemService m_loginItems;
  SigningAssessment m_signing;
  LocaleTimeFormat m_times;
  std::unique_ptr<AppModel> m_model;
};

}  // namespace vk::apptest

#endif  // DESKTOP_TESTING_MODEL_FIXTURE_H_
