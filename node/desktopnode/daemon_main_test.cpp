/*
 * Drives Main end to end with argument vectors, catching standard output and error in per-run
 * files inside a temporary directory. Every run uses a fake clock, a fake HTTP client whose every
 * request fails to connect, and a log budget the test may shrink. The tests cover the version,
 * help, identity and check modes, each failed start with the status document it leaves, the exit 3
 * of a held lock, and node runs. A node run is ended by cancelling the root context once the fake
 * clock shows the expected number of sleepers.
 */
#include "node/desktopnode/daemon_main.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "node/base/context.h"
#include "node/base/fake_clock.h"
#include "node/buildinfo/buildinfo.h"
#include "node/desktopnode/runtime_lock.h"
#include "node/httpclient/fake_client.h"
#include "node/wallet/wallet.h"
#include "testsupport/special_files.h"
#include "testsupport/temp_dir.h"

namespace desktopnode {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// Written to network.json in SetUp. Every node start here points -network at it, except the rows
// that name absent.json on purpose.
constexpr char kPreset[] = R"({
  "schema": "velmo-korvex/desktop-network@2",
  "name": "Velmo Devnet",
  "network": "devnet-1",
  "env": "development",
  "control": "https://127.0.0.1:9",
  "directory_keys": "cp-2026-ed=ed25519:0x140ec54989a83df770ce82bd3ec82af2aff48ffc9776f4ac181f8a3e7765512d"
})";

// A probe preset of kPreset's network when control is kPreset's.
std::string probePreset(const std::string& control) {
  // The same key string as kPreset's directory_keys, so two presets built from this differ only in
  // control. The FailedStarts row with control port 10 expects the refusal that names another
  // network.
  const std::string keys =
      "cp-2026-ed=ed25519:0x140ec54989a83df770ce82bd3ec82af2aff48ffc9776f4ac181f8a3e7765512d";
  return R"({"schema": "velmo-korvex/probe-network@1", "env": "development", "control": ")" +
         control + R"(", "probe_keys": ")" + keys + R"(", "directory_keys": ")" + keys + "\"}";
}

// code stays -1 unless Main returned, which shows when a daemon thread never finished.
struct Outcome {
  int code = -1;
  std::string out, err;
};

class DaemonMainTest : public ::testing::Test {
 protected:
  // Every test starts with the wallet password variable unset, and with network.json in place.
  void SetUp() override {
    ::unsetenv(wallet::kPasswordVariable);
    ASSERT_TRUE(testsupport::WriteFile(dir_.File("network.json"), kPreset));
  }

  // Main with args after the program name, standard output and error caught in files.
  Outcome run(std::vector<std::string> args, const base::Context& stop,
              std::function<void(bool)> bind = nullptr) {
    // Main reads argv[0] as the program name; FlagUsage prints it in the "Usage of" line.
    args.insert(args.begin(), "velmo-desktop-node");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    // runs_ numbers the files, so each run of one test reads only its own output.
    const std::string outPath = dir_.File("out-" + std::to_string(runs_)),
                      errPath = dir_.File("err-" + std::to_string(runs_));
    ++runs_;
    MainEnv env;
    env.out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    env.err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // No test gives the daemon a readable standard input.
    env.in = -1;
    env.clock = &clock_;
    env.http = http_;
    env.bind_signals = std::move(bind);
    env.log_budget = budget_;
    Outcome o;
    // Blocks until Main returns. For a node run, that happens only after another thread cancels
    // stop.
    o.code = Main(static_cast<int>(argv.size()), argv.data(), stop, env);
    ::close(env.out);
    ::close(env.err);
    testsupport::ReadFile(outPath, &o.out);
    testsupport::ReadFile(errPath, &o.err);
    return o;
  }
  // Uses root_, the context that the node-run tests cancel.
  Outcome run(std::vector<std::string> args) { return run(std::move(args), root_); }

  // The three flags every node start requires, followed by the extra flags of the case.
  std::vector<std::string> node(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"-wallet=" + wallet(), "-network=" + dir_.File("network.json"),
                                     "-status-file=" + status()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }
  // Nothing under node/ exists before a run; VersionWinsAndTouchesNothing relies on that.
  std::string wallet() const { return dir_.File("node/wallet"); }
  std::string status() const { return dir_.File("node/v2/status.json"); }
  // Returns null when the file is absent. Parsing with exceptions off turns unreadable text into a
  // discarded value rather than throwing.
  nlohmann::json statusDoc() const {
    std::string text;
    if (!testsupport::ReadFile(status(), &text)) return nullptr;
    return nlohmann::json::parse(text, nullptr, false);
  }

  testsupport::TempDir dir_;
  // Tests call AwaitSleepers on it to know that the main loop and the role tasks are waiting.
  base::FakeClock clock_;
  base::Context root_ = base::Context::Background(clock_);
  // Every request fails with an error whose cause is ErrNoAnswer. So -check reports the control
  // plane unreachable, and a node run never gets an answer.
  std::shared_ptr<httpclient::FakeClient> http_ = std::make_shared<httpclient::FakeClient>(
      [](const base::Context&,
         const httpclient::Request& req) -> base::Result<httpclient::Response> {
        return base::Error::WithCause("Get \"" + req.url + "\": Failed to connect",
                                      httpclient::ErrNoAnswer());
      });
  // run copies it into MainEnv on each call, so a test must replace it before the run it should
  // affect.
  base::LogBudget budget_;
  int runs_ = 0;
};

// "velmo-desktop-node YYYY/MM/DD HH:MM:SS fatal: <text>\n"
MATCHER_P(FatalLine, text, "") {
  return arg.size() > 39 && arg.starts_with("velmo-desktop-node ") &&
         arg.substr(39) == "fatal: " + std::string(text) + "\n";
}

// Main handles -version before -identity and -check. So no key and no node folder is created, even
// though -wallet is given.
TEST_F(DaemonMainTest, VersionWinsAndTouchesNothing) {
  Outcome o = run({"-version", "-identity", "-wallet=" + wallet(), "-check"});
  const buildinfo::Info info = buildinfo::Get();
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(o.out, "velmo-desktop-node " + info.version + " " + info.commit + " " +
                       std::string(buildinfo::kPlatform) + "\n");
  EXPECT_THAT(o.err, IsEmpty());
  EXPECT_FALSE(std::filesystem::exists(dir_.File("node")));
}

// -h exits 0. An unknown flag exits 2, with the complaint and then the usage on standard error and
// nothing on standard output.
TEST_F(DaemonMainTest, FlagParserExits) {
  EXPECT_EQ(run({"-h"}).code, 0);
  Outcome bad = run({"-bogus"});
  EXPECT_EQ(bad.code, 2);
  EXPECT_THAT(bad.err, StartsWith("flag provided but not defined: -bogus\nUsage of "));
  EXPECT_THAT(bad.out, IsEmpty());
}

// -identity is handled before -check, so the first run prints a NodeID rather than a report. The
// second run reads the key the first one made and prints the same NodeID.
TEST_F(DaemonMainTest, IdentityMode) {
  Outcome first = run({"-identity", "-check", "-wallet", wallet()});
  EXPECT_EQ(first.code, 0);
  EXPECT_THAT(first.out, MatchesRegex("0x[0-9a-f]{64}\n"));
  Outcome second = run({"-identity", "-wallet=" + wallet()});
  EXPECT_EQ(second.out, first.out);
  EXPECT_FALSE(std::filesystem::exists(wallet() + ".lock"));  // -identity takes no lock

  // Without -wallet the identity mode exits 1 with a single "error: " line.
  Outcome none = run({"-identity"});
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.err, "error: identity: wallet path required\n");
  EXPECT_THAT(none.out, IsEmpty());
}

// -check reads the preset and prints the self-check's report; an unreachable control plane
// fails the check (exit 1) with the report still on standard output.
TEST_F(DaemonMainTest, CheckMode) {
  // A preset that cannot be read in check mode exits 2, while the same failure at a node start
  // exits 1.
  Outcome missing = run({"-check", "-network=" + dir_.File("absent.json")});
  EXPECT_EQ(missing.code, 2);
  EXPECT_THAT(missing.err, StartsWith("error: network preset: "));
  // Also exercises -timeout through ParseGoDuration.
  Outcome down = run({"-check", "-network=" + dir_.File("network.json"), "-timeout=5s"});
  EXPECT_EQ(down.code, 1);
  EXPECT_EQ(down.err, "");
  nlohmann::json report = nlohmann::json::parse(down.out, nullptr, false);
  ASSERT_TRUE(report.is_object()) << down.out;
  EXPECT_EQ(report["schema"], "velmo-korvex/desktop-node-check@1");
  EXPECT_EQ(report["pass"], false);
  ASSERT_FALSE(report["checks"].empty());
  EXPECT_EQ(report["checks"][0]["pass"], false);
  EXPECT_THAT(report["checks"][0]["detail"].get<std::string>(), HasSubstr("Failed to connect"));
}

// Every failed start: the exit code, the fatal line, and the status document left behind.
TEST_F(DaemonMainTest, FailedStarts) {
  const std::string probe = "-probe-network=" + dir_.File("probe.json");
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string error;
    bool statusWritten;
  } rows[] = {
      {"no status file",
       {"-wallet=" + wallet(), "-network=" + dir_.File("network.json")},
       "-wallet, -network and -status-file are required",
       false},
      {"missing preset",
       {"-wallet=" + wallet(), "-network=" + dir_.File("absent.json"), "-status-file=" + status()},
       "network preset: open " + dir_.File("absent.json") + ": no such file or directory",
       true},
      {"probe without state", node({probe}), "-probe-network needs -probe-state", true},
      {"control without probe", node({"-control=stdin"}),
       "-probe-state and -control need -probe-network", true},
      {"state without probe", node({"-probe-state=s"}),
       "-probe-state and -control need -probe-network", true},
      {"control not stdin", node({probe, "-probe-state=s", "-control=tcp"}),
       "-control must be \"stdin\"", true},
      {"bind-confirm alone", node({probe, "-probe-state=s", "-bind-confirm"}),
       "-bind-confirm needs -control stdin (the app that confirms the binding)", true},
      {"missing probe preset", node({probe, "-probe-state=s"}),
       "probe network: open " + dir_.File("probe.json") + ": no such file or directory", true},
      {"probe preset of another network",
       node({"-probe-network=" + dir_.File("probe-other.json"), "-probe-state=s"}),
       "contribution: the probe network preset names another network than the node's preset", true},
  };
  // Only the last row reads this file. Its control port differs from kPreset's, while its keys are
  // the same.
  ASSERT_TRUE(
      testsupport::WriteFile(dir_.File("probe-other.json"), probePreset("https://127.0.0.1:10")));
  // The status file is removed before each row, so a document found afterwards was written by that
  // row.
  for (const auto& row : rows) {
    std::filesystem::remove(status());
    Outcome o = run(row.args);
    // Every failed start here exits 1. Only a held lock gives 3, as
    // ASecondDaemonForTheSameKeyExitsThree shows.
    EXPECT_EQ(o.code, 1) << row.name;
    EXPECT_THAT(o.err, FatalLine(row.error)) << row.name;
    EXPECT_THAT(o.out, IsEmpty()) << row.name;
    const nlohmann::json doc = statusDoc();
    if (!row.statusWritten) {
      EXPECT_TRUE(doc.is_null()) << row.name;
      continue;
    }
    ASSERT_TRUE(doc.is_object()) << row.name;
    EXPECT_EQ(doc["state"], "error") << row.name;
    EXPECT_EQ(doc["software"]["platform"], std::string(buildinfo::kPlatform));
    EXPECT_EQ(doc["software"]["name"], "velmo-desktop-node");
  }
}

// A FIFO where the node key or the probe state is read ends the start at once, as every
// failed start does: the fatal line and the error status. Nothing writes into it, so opening
// it to read would hold the start (and the app's "Starting…") for good.
TEST_F(DaemonMainTest, AFifoInPlaceOfTheKeyOrTheProbeStateEndsTheStart) {
  // The probe preset matches kPreset, so the start gets as far as reading the key and the probe
  // state.
  ASSERT_TRUE(testsupport::WriteFile(dir_.File("probe.json"), probePreset("https://127.0.0.1:9")));
  const std::string state = dir_.File("node/probe/state.json");
  std::filesystem::create_directories(dir_.File("node/probe"));
  const struct {
    const char* name;
    std::string path;
    std::string error;
  } rows[] = {
      {"key", wallet(), "identity: " + wallet() + " is not a regular file"},
      {"probe state", state, "contribution: probenode: state: " + state + " is not a regular file"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::filesystem::remove(status());
    // Each row plants a FIFO at the path under test. The FIFO's writer end is never opened.
    ASSERT_TRUE(testsupport::Plant(testsupport::Planted::kFifo, row.path));
    Outcome o;
    {
      // If the start blocks on the FIFO, the watchdog releases it so that the test ends instead of
      // hanging. Its firing is itself a failure.
      testsupport::Watchdog watchdog([&] { testsupport::ReleaseFifo(row.path); });
      o = run(node({"-probe-network=" + dir_.File("probe.json"), "-probe-state=" + state}));
      EXPECT_FALSE(watchdog.Fired()) << "the start waited on the FIFO";
    }
    EXPECT_EQ(o.code, 1);
    EXPECT_THAT(o.err, FatalLine(row.error));
    const nlohmann::json doc = statusDoc();
    ASSERT_TRUE(doc.is_object());
    EXPECT_EQ(doc["state"], "error");
    EXPECT_EQ(doc["error"], row.error);
    // The start must leave the FIFO where it was, and not replace it with a file.
    EXPECT_EQ(testsupport::Describe(row.path), "fifo");
    testsupport::Unplant(row.path);
  }
}

// The lock is held from inside this process, and the status file already holds another daemon's
// text. run returns on errAnotherNode before it writes any error status, so the text stays.
TEST_F(DaemonMainTest, ASecondDaemonForTheSameKeyExitsThree) {
  base::Result<RuntimeLock> held = acquireRuntimeLock(wallet());
  ASSERT_TRUE(held.ok());
  std::filesystem::create_directories(dir_.File("node/v2"));
  ASSERT_TRUE(testsupport::WriteFile(status(), "the first daemon's"));
  Outcome o = run(node());
  EXPECT_EQ(o.code, 3);
  EXPECT_THAT(o.err, FatalLine(errAnotherNode.text()));
  std::string content;
  ASSERT_TRUE(testsupport::ReadFile(status(), &content));
  EXPECT_EQ(content, "the first daemon's");
}

TEST_F(DaemonMainTest, ARunEndsWithZeroAfterTheStopSignal) {
  std::vector<bool> bindings;
  Outcome o;
  // The binding callback records each call. SignalBinding must call it with true before the run
  // and with false after the run returns.
  std::thread daemon([&] { o = run(node(), root_, [&](bool on) { bindings.push_back(on); }); });
  // One sleeper means the main loop is waiting for its next step, so the start is complete.
  ASSERT_TRUE(clock_.AwaitSleepers(1));  // the main loop waits
  root_.Cancel();
  daemon.join();
  EXPECT_EQ(o.code, 0);
  EXPECT_EQ(bindings, (std::vector<bool>{true, false}));
  EXPECT_THAT(o.out, IsEmpty());
  EXPECT_THAT(o.err, HasSubstr(" event=start node=0x"));
  EXPECT_THAT(o.err, EndsWith(" event=stop\n"));
  const nlohmann::json doc = statusDoc();
  EXPECT_EQ(doc["state"], "stopped");
  EXPECT_EQ(doc["activity"].back()["message"], "Stopped");
  // The lock went with the run: the next start may take it.
  EXPECT_TRUE(acquireRuntimeLock(wallet()).ok());
}

// Every line of a run goes through the log's budget, and what it dropped is told before the
// run ends; the fatal line of a failed start gets out whatever is left of the budget.
TEST_F(DaemonMainTest, TheLogKeepsToItsBudgetButTheFatalLineGetsOut) {
  // 100 bytes is less than the start line, so the run's own lines are all dropped. Only the
  // log_dropped line is left, and Main's Flush writes it before returning.
  budget_ = base::LogBudget{100, std::chrono::minutes(10)};  // less than the start line
  Outcome o;
  std::thread daemon([&] { o = run(node()); });
  ASSERT_TRUE(clock_.AwaitSleepers(1));
  root_.Cancel();
  daemon.join();
  EXPECT_EQ(o.code, 0);
  EXPECT_THAT(o.err, MatchesRegex("velmo-desktop-node [0-9/]+ [0-9:]+ event=log_dropped "
                                  "lines=[1-9][0-9]* bytes=[1-9][0-9]*\n"));

  // A zero budget would drop every line. The fatal line still appears, because Main writes it
  // through the unbudgeted sink.
  budget_ = base::LogBudget{0, std::chrono::minutes(10)};
  Outcome failed = run(
      {"-wallet=" + wallet(), "-network=" + dir_.File("absent.json"), "-status-file=" + status()});
  EXPECT_EQ(failed.code, 1);
  EXPECT_THAT(failed.err, FatalLine("network preset: open " + dir_.File("absent.json") +
                                    ": no such file or directory"));
}

// With the probe preset the node runs the contribution role and the owner role: their blocks
// are in the status document to the last one, and the node still stops on the signal with 0.
TEST_F(DaemonMainTest, ARunWithTheProbeRole) {
  // The control address equals kPreset's, so this probe preset passes the same-network check.
  ASSERT_TRUE(testsupport::WriteFile(dir_.File("probe.json"), probePreset("https://127.0.0.1:9")));
  Outcome o;
  std::thread daemon([&] {
    o = run(node({"-probe-network=" + dir_.File("probe.json"),
                  "-probe-state=" + dir_.File("node/probe/state.json")}));
  });
  // The main loop and the role's two tasks wait: the role's first step is behind it.
  ASSERT_TRUE(clock_.AwaitSleepers(3));
  root_.Cancel();
  daemon.join();
  EXPECT_EQ(o.code, 0);
  const nlohmann::json doc = statusDoc();
  EXPECT_EQ(doc["state"], "stopped");
  ASSERT_TRUE(doc.contains("contribution"));
  EXPECT_EQ(doc["contribution"]["role"], "probe.v1");
  EXPECT_EQ(doc["contribution"]["join"]["intent"], "none");
  // Proves that the role's first step ran and planned the next one.
  EXPECT_NE(doc["contribution"]["next_step_at"], 0);
  // The owner role comes with it; this preset names no binding registry.
  EXPECT_EQ(doc["owner"], nlohmann::json({{"state", "NOT_CONFIGURED"},
                                          {"platform", buildinfo::kPlatform},
                                          {"capabilities", {"probe.v1"}}}));
}

}  // namespace
}  // namespace desktopnode
