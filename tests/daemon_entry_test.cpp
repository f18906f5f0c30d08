// The daemon's command line as a user or the app runs it: the four modes, every way a start
// fails with its log line, status document and exit code, and the flag parser's answers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "node/buildinfo/buildinfo.h"
#include "tests/daemon_harness.h"
#include "testsupport/special_files.h"

namespace tests {
namespace {

constexpr std::string_view kRequired = "-wallet, -network and -status-file are required";
constexpr std::string_view kWalletReadable =
    "identity: wallet is readable by other users (mode 644); it must be 0600 — fix the mode, "
    "the key is kept as is";
constexpr std::string_view kHelpTexts[] = {
    "the node key (wallet file); created only if absent",
    "the V2 network preset (network.json)",
    "where the status document is written",
    "print the NodeID and exit (creates the key only if absent)",
    "run the interop self-check against the network and exit",
    "the probe.v1 network preset (velmo-korvex/probe-network@1): runs the contribution role",
    "the contribution role's state file (with -probe-network)",
    "\"stdin\": the supervising app sends the user's actions on standard input",
    "sign a binding statement only with the owner check code the app's user confirmed (with "
    "-control stdin)",
    "-check: overall deadline",
    "print the build and exit",
};
const std::regex kNodeIDLine("^0x[0-9a-f]{64}\n$");

class EntryTest : public DaemonTest {
 protected:
  // Makes this test's key file with an -identity run; its NodeID.
  std::string MakeKey() {
    testsupport::ChildRun run = RunDaemon({"-identity", "-wallet=" + wallet()});
    EXPECT_TRUE(run.status && run.status->ExitedWith(0)) << run.err;
    return run.out;
  }

  // The error form written by a failed start of pid: every fixed value of it, and the
  // error text, which is returned.
  std::string ExpectErrorStatus(pid_t pid) {
    std::optional<Json> doc = ReadStatus(status_file());
    EXPECT_TRUE(doc.has_value()) << "no error status at " << status_file();
    if (!doc) return "";
    const buildinfo::Info info = buildinfo::Get();
    EXPECT_EQ((*doc)["schema"], "velmo-korvex/desktop-node-status@1");
    EXPECT_EQ((*doc)["software"], (Json{{"name", "velmo-desktop-node"},
                                        {"version", info.version},
                                        {"commit", info.commit},
                                        {"platform", std::string(buildinfo::kPlatform)}}));
    EXPECT_EQ((*doc)["pid"], pid);
    EXPECT_EQ((*doc)["state"], "error");
    EXPECT_EQ((*doc)["started_at"], (*doc)["updated_at"]);
    const Json& node = (*doc)["node"];
    EXPECT_EQ(node["node_id"], "");
    EXPECT_EQ(node["model"], "canonical-v2");
    EXPECT_EQ(node["admission"], (Json{{"state", "unknown"}}));
    EXPECT_EQ(node["capabilities"], Json::array());
    EXPECT_EQ((*doc)["network"]["state"], "connecting");
    EXPECT_EQ((*doc)["network"]["generation"], 0);
    EXPECT_EQ((*doc)["peers"], Json::array());
    EXPECT_EQ((*doc)["activity"], Json::array());
    EXPECT_FALSE(doc->contains("contribution"));
    EXPECT_FALSE(doc->contains("owner"));
    EXPECT_EQ(ModeOf(status_file()), 0600);
    return doc->value("error", "");
  }
};

// Every start that fails after the lock is taken: exit 1, the error status with the text,
// and the same text (unchanged) in the log's fatal line.
TEST_F(EntryTest, FailedStartsLeaveTheErrorStatus) {
  const std::string missing = root() + "/missing.json";
  std::string preset;
  ASSERT_TRUE(testsupport::ReadFile(presets().network, &preset));
  const std::string extra_key = root() + "/extra-key.json";
  Json with_comment = Json::parse(preset);
  with_comment["comment"] = "x";
  ASSERT_TRUE(testsupport::WriteFile(extra_key, with_comment.dump()));
  const std::string trailing = root() + "/trailing.json";
  ASSERT_TRUE(testsupport::WriteFile(trailing, preset + "}"));
  const std::string probe = "-probe-network=" + presets().probe_network;
  const std::string probe_state = "-probe-state=" + root() + "/probe-state.json";
  // A key folder that cannot be made: its parent is a file.
  ASSERT_TRUE(testsupport::WriteFile(root() + "/plain", "x"));
  // A lock path that is a symbolic link to a file elsewhere, not there yet.
  ASSERT_EQ(::mkdir((root() + "/linked").c_str(), 0700), 0);
  const std::string link_target = root() + "/elsewhere.lock";
  ASSERT_EQ(::symlink(link_target.c_str(), (root() + "/linked/wallet.lock").c_str()), 0);

  struct Case {
    const char* name;
    std::vector<std::string> args;  // after -status-file
    std::string error;              // exact, or the beginning when prefix
    bool prefix;
  } cases[] = {
      {"network preset missing",
       {"-wallet=" + wallet(), "-network=" + missing},
       "network preset: ",
       true},
      {"network preset with an extra key",
       {"-wallet=" + wallet(), "-network=" + extra_key},
       "network preset: ",
       true},
      {"network preset with trailing data",
       {"-wallet=" + wallet(), "-network=" + trailing},
       "network preset: trailing data",
       false},
      {"the preset is read before the flag combinations",
       {"-wallet=" + wallet(), "-network=" + missing, "-control=stdin"},
       "network preset: ",
       true},
      {"probe preset without probe state",
       {NodeArgs()[0], NodeArgs()[1], probe},
       "-probe-network needs -probe-state",
       false},
      {"probe state alone",
       {NodeArgs()[0], NodeArgs()[1], probe_state},
       "-probe-state and -control need -probe-network",
       false},
      {"control alone",
       {NodeArgs()[0], NodeArgs()[1], "-control=stdin"},
       "-probe-state and -control need -probe-network",
       false},
      {"control other than stdin",
       {NodeArgs()[0], NodeArgs()[1], probe, probe_state, "-control=tcp"},
       "-control must be \"stdin\"",
       false},
      {"bind-confirm without control",
       {NodeArgs()[0], NodeArgs()[1], probe, probe_state, "-bind-confirm"},
       "-bind-confirm needs -control stdin (the app that confirms the binding)",
       false},
      {"key folder cannot be made",
       {"-wallet=" + root() + "/plain/wallet", NodeArgs()[1]},
       "runtime lock: ",
       true},
      {"lock path is a symbolic link",
       {"-wallet=" + root() + "/linked/wallet", NodeArgs()[1]},
       "runtime lock: " + root() + "/linked/wallet.lock" +
           " is a symbolic link; remove it (the lock file must be a file)",
       false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(status_file().c_str());
    std::vector<std::string> args = c.args;
    args.push_back("-status-file=" + status_file());
    testsupport::ChildRun run = RunDaemon(args);
    ASSERT_TRUE(run.status.has_value());
    EXPECT_TRUE(run.status->ExitedWith(1)) << run.status->ToString() << "\n" << run.err;
    EXPECT_EQ(run.out, "");
    const std::string error = ExpectErrorStatus(run.pid);
    if (c.prefix) {
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    } else {
      EXPECT_EQ(error, c.error);
    }
    std::vector<std::string> fatal = LinesWith(run.err, "fatal: ");
    ASSERT_EQ(fatal.size(), 1u) << run.err;
    EXPECT_TRUE(IsLogLine(fatal[0], "fatal: " + error)) << fatal[0];
  }
  EXPECT_EQ(ModeOf(link_target), -1) << "the lock was made through the symbolic link";
}

TEST_F(EntryTest, KeyFileOthersCanReadIsRefusedAndKept) {
  MakeKey();
  ASSERT_EQ(::chmod(wallet().c_str(), 0644), 0);
  std::string before;
  ASSERT_TRUE(testsupport::ReadFile(wallet(), &before));

  testsupport::ChildRun run = RunDaemon(NodeArgs());
  ASSERT_TRUE(run.status.has_value());
  EXPECT_TRUE(run.status->ExitedWith(1)) << run.err;
  EXPECT_EQ(ExpectErrorStatus(run.pid), kWalletReadable);

  testsupport::ChildRun identity = RunDaemon({"-identity", "-wallet=" + wallet()});
  EXPECT_TRUE(identity.status && identity.status->ExitedWith(1));
  EXPECT_EQ(identity.err, "error: " + std::string(kWalletReadable) + "\n");
  EXPECT_EQ(identity.out, "");

  std::string after;
  ASSERT_TRUE(testsupport::ReadFile(wallet(), &after));
  EXPECT_EQ(after, before);
  EXPECT_EQ(ModeOf(wallet()), 0644);
}

// A FIFO in place of the key file or the probe state file, started as the app starts the
// daemon: the start ends by itself with exit 1, the fatal line and the error status, and the
// FIFO stays. The -identity run the app makes first refuses the key's FIFO the same way.
TEST_F(EntryTest, AFifoInPlaceOfTheKeyOrTheProbeStateEndsTheStart) {
  const std::string state = root() + "/node/v2/probe-state.json";
  ASSERT_EQ(::mkdir((root() + "/node").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((root() + "/node/v2").c_str(), 0700), 0);
  const struct {
    const char* name;
    std::string path;
    std::string error;
  } cases[] = {
      {"key", wallet(), "identity: " + wallet() + " is not a regular file"},
      {"probe state", state, "contribution: probenode: state: " + state + " is not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::remove(status_file().c_str());
    ASSERT_TRUE(testsupport::Plant(testsupport::Planted::kFifo, c.path));
    testsupport::ChildRun run = RunDaemon(AppArgs());
    ASSERT_TRUE(run.status.has_value()) << "the start waited on the FIFO";
    EXPECT_TRUE(run.status->ExitedWith(1)) << run.status->ToString() << "\n" << run.err;
    EXPECT_EQ(ExpectErrorStatus(run.pid), c.error);
    std::vector<std::string> fatal = LinesWith(run.err, "fatal: ");
    ASSERT_EQ(fatal.size(), 1u) << run.err;
    EXPECT_TRUE(IsLogLine(fatal[0], "fatal: " + c.error)) << fatal[0];
    if (c.path == wallet()) {
      testsupport::ChildRun identity = RunDaemon({"-identity", "-wallet=" + wallet()});
      ASSERT_TRUE(identity.status.has_value()) << "-identity waited on the FIFO";
      EXPECT_TRUE(identity.status->ExitedWith(1));
      EXPECT_EQ(identity.err, "error: " + c.error + "\n");
    }
    EXPECT_EQ(testsupport::Describe(c.path), "fifo");
    testsupport::Unplant(c.path);
  }
}

// The failures that write no status document at all, and the modes that touch no file.
TEST_F(EntryTest, StartsThatWriteNothing) {
  const std::string missing_network = "-network=" + root() + "/missing.json";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int code;
    std::string out;  // exact; "version" and "usage" stand for those outputs
    std::string err;  // exact, or "fatal: …" for one log line, or "usage" for the listing
  } cases[] = {
      {"no -wallet", {NodeArgs()[1], NodeArgs()[2]}, 1, "", "fatal: " + std::string(kRequired)},
      {"no -network", {NodeArgs()[0], NodeArgs()[2]}, 1, "", "fatal: " + std::string(kRequired)},
      {"no -status-file",
       {NodeArgs()[0], NodeArgs()[1]},
       1,
       "",
       "fatal: " + std::string(kRequired)},
      {"empty values",
       {"-wallet=", "-network", "", "-status-file="},
       1,
       "",
       "fatal: " + std::string(kRequired)},
      {"-identity without -wallet",
       {"-identity"},
       1,
       "",
       "error: identity: wallet path required\n"},
      {"-identity with an empty -wallet",
       {"-identity", "-wallet="},
       1,
       "",
       "error: identity: wallet path required\n"},
      {"-check with a missing preset", {"-check", missing_network}, 2, "", "error: network "},
      {"-version with every other flag",
       {"-version", "-identity", "-check", NodeArgs()[0], missing_network, NodeArgs()[2],
        "-control=stdin"},
       0,
       "version",
       ""},
      {"-h", {"-h"}, 0, "", "usage"},
      {"-help", {"-help"}, 0, "", "usage"},
      {"--help after a flag", {"-identity", "--help"}, 0, "", "usage"},
      {"unknown flag", {"-nosuch"}, 2, "", "usage"},
      {"duration without unit", {"-timeout=10", "-identity"}, 2, "", "usage"},
      {"malformed duration", {"-timeout", "soon"}, 2, "", "usage"},
      {"malformed Boolean", {"-identity=maybe"}, 2, "", "usage"},
      {"text flag without value", {"-wallet"}, 2, "", "usage"},
  };
  const buildinfo::Info info = buildinfo::Get();
  const std::string version_line = "velmo-desktop-node " + info.version + " " + info.commit + " " +
                                   std::string(buildinfo::kPlatform) + "\n";
  const std::vector<std::string> files_before = FilesUnder(root());
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ChildRun run = RunDaemon(c.args);
    ASSERT_TRUE(run.status.has_value());
    EXPECT_TRUE(run.status->ExitedWith(c.code)) << run.status->ToString() << "\n" << run.err;
    EXPECT_EQ(run.out, c.out == "version" ? version_line : c.out);
    if (c.err == "usage") {
      // The listing's layout is the parser's; the help texts are fixed.
      for (std::string_view help : kHelpTexts) {
        EXPECT_NE(run.err.find(help), std::string::npos) << help << " missing from\n" << run.err;
      }
    } else if (c.err.rfind("fatal: ", 0) == 0) {
      std::vector<std::string> lines = LinesWith(run.err, "");
      ASSERT_EQ(lines.size(), 1u) << run.err;
      EXPECT_TRUE(IsLogLine(lines[0], c.err)) << lines[0];
    } else if (c.err == "error: network ") {
      EXPECT_EQ(run.err.rfind("error: network preset: ", 0), 0u) << run.err;
      EXPECT_EQ(LinesWith(run.err, "").size(), 1u) << run.err;
    } else {
      EXPECT_EQ(run.err, c.err);
    }
    EXPECT_EQ(FilesUnder(root()), files_before) << "a file was made or removed";
  }
}

// Started with standard streams closed (as some supervisors do), the daemon fills them with
// /dev/null first: its lock file never takes fd 2 or 0, so none of the log lines of a run
// lands in it, and the log still goes to standard error when that one is open.
TEST_F(EntryTest, ClosedStandardStreamsAreNotTakenByItsFiles) {
  MakeKey();
  const std::string lock = wallet() + ".lock";
  struct Case {
    const char* name;
    std::string closing;  // the shell's redirections before it runs the daemon
    bool log_seen;
  } cases[] = {
      {"standard error closed", "2>&-", false},
      {"standard input and error closed", "0<&- 2>&-", false},
      {"all three closed", "0<&- 1>&- 2>&-", false},
      {"standard input closed", "0<&-", true},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::ChildOptions o =
        DaemonOptions({"-c", "exec " + c.closing + " \"$0\" \"$@\"", DaemonProgram(), NodeArgs()[0],
                       NodeArgs()[1], NodeArgs()[2]});
    o.program = "/bin/sh";
    auto started = testsupport::ChildProcess::Start(o);
    ASSERT_TRUE(started.ok()) << started.error().text();
    testsupport::ChildProcess& daemon = **started;
    EXPECT_TRUE(WaitForStatus(status_file(), [&](const Json& d) {
                  return FirstStepDone(d) && d["pid"] == daemon.pid();
                }).matched);
    std::optional<testsupport::ExitStatus> stopped = Stop(daemon);
    ASSERT_TRUE(stopped.has_value());
    EXPECT_TRUE(stopped->ExitedWith(0)) << stopped->ToString();
    std::string in_lock;
    ASSERT_TRUE(testsupport::ReadFile(lock, &in_lock));
    EXPECT_EQ(in_lock, "") << "the log went into the lock file";
    const std::vector<std::string> logged =
        LinesWith(daemon.Output(testsupport::Stream::kStderr), "");
    if (c.log_seen) {
      ASSERT_FALSE(logged.empty());
      for (const std::string& line : logged) {
        EXPECT_EQ(line.rfind("velmo-desktop-node ", 0), 0u) << line;
      }
    }
  }
}

// A first start killed while making its key leaves the key's staging folder (holding a whole
// private key, or a second name of the key file once linked) and, at any later time, half
// written temporary files of the status and the probe state. The next start removes them;
// the key file and a staging folder of a process still running stay as they are.
TEST_F(EntryTest, AStartRemovesWhatAKilledOneLeft) {
  testsupport::ChildRun made = RunDaemon({"-identity", "-wallet=" + wallet()});
  ASSERT_TRUE(made.status && made.status->ExitedWith(0)) << made.err;
  const std::string gone = std::to_string(made.pid);  // that run has ended
  const std::string live = std::to_string(::getpid());
  std::string key;
  ASSERT_TRUE(testsupport::ReadFile(wallet(), &key));
  struct stat key_before;
  ASSERT_EQ(::stat(wallet().c_str(), &key_before), 0);

  const std::string node = root() + "/node";
  const std::string probe_state = node + "/v2/probe-state.json";
  ASSERT_EQ(::mkdir((node + "/v2").c_str(), 0700), 0);
  auto folder = [&](const std::string& name) {
    EXPECT_EQ(::mkdir((node + "/" + name).c_str(), 0700), 0) << name;
    return node + "/" + name;
  };
  // A key saved and not yet linked, by this build and by an earlier one (no pid in the name).
  ASSERT_TRUE(testsupport::WriteFile(folder(".new-key-" + gone + "-aB3dE9") + "/wallet", key));
  ASSERT_TRUE(testsupport::WriteFile(folder(".new-key-Qx7Lm2") + "/wallet", key));
  // Linked into place, the staged name not yet removed.
  ASSERT_EQ(::link(wallet().c_str(), (folder(".new-key-" + gone + "-Zz0000") + "/wallet").c_str()),
            0);
  folder(".new-key-" + gone + "-empty0");
  // Still being made by a running process (this test).
  ASSERT_TRUE(testsupport::WriteFile(folder(".new-key-" + live + "-inUse1") + "/wallet", key));
  ASSERT_TRUE(testsupport::WriteFile(node + "/v2/.status.json.tmp-8301239145", "{\"schema\""));
  ASSERT_TRUE(testsupport::WriteFile(node + "/v2/.probe-state.json.tmp-42", "{"));
  ASSERT_TRUE(testsupport::WriteFile(node + "/v2/.status.json.tmp-notmine", "kept"));

  auto daemon =
      StartDaemon({NodeArgs()[0], NodeArgs()[1], NodeArgs()[2],
                   "-probe-network=" + presets().probe_network, "-probe-state=" + probe_state});
  ASSERT_NE(daemon, nullptr);
  ASSERT_TRUE(WaitForStatus(status_file(), IsRunning).matched)
      << daemon->Output(testsupport::Stream::kStderr);
  // Stopped first, so that none of its own writes is under way while the folder is read.
  std::optional<testsupport::ExitStatus> stopped = Stop(*daemon);
  ASSERT_TRUE(stopped && stopped->ExitedWith(0)) << daemon->Output(testsupport::Stream::kStderr);

  std::vector<std::string> left;
  for (const std::string& f : FilesUnder(node)) {
    if (f.find(".new-key-") != std::string::npos || f.find(".tmp-") != std::string::npos) {
      left.push_back(f);
    }
  }
  EXPECT_EQ(left, (std::vector<std::string>{".new-key-" + live + "-inUse1",
                                            ".new-key-" + live + "-inUse1/wallet",
                                            "v2/.status.json.tmp-notmine"}));
  std::string key_after;
  ASSERT_TRUE(testsupport::ReadFile(wallet(), &key_after));
  EXPECT_EQ(key_after, key);
  struct stat key_now;
  ASSERT_EQ(::stat(wallet().c_str(), &key_now), 0);
  EXPECT_EQ(key_now.st_ino, key_before.st_ino);
  EXPECT_EQ(key_now.st_nlink, 1u) << "the staged second name of the key is still there";
  EXPECT_EQ(ModeOf(wallet()), 0600);
}

TEST_F(EntryTest, IdentityMakesTheKeyOnceAndTakesNoLock) {
  const std::string key = root() + "/fresh/deeper/wallet";
  testsupport::ChildRun first = RunDaemon({"-identity", "-wallet=" + key});
  ASSERT_TRUE(first.status && first.status->ExitedWith(0)) << first.err;
  EXPECT_TRUE(std::regex_match(first.out, kNodeIDLine)) << first.out;
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(ModeOf(root() + "/fresh/deeper"), 0700);
  EXPECT_EQ(ModeOf(key), 0600);

  struct stat st_first;
  ASSERT_EQ(::stat(key.c_str(), &st_first), 0);
  const std::vector<std::vector<std::string>> again = {
      {"-identity", "-wallet=" + key},
      {"-identity", "-check", "-wallet", key},  // -identity wins over -check
      {"--identity=true", "--wallet=" + key, "positional", "-nosuch"},  // the rest is ignored
  };
  for (const std::vector<std::string>& args : again) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    testsupport::ChildRun run = RunDaemon(args);
    ASSERT_TRUE(run.status && run.status->ExitedWith(0)) << run.err;
    EXPECT_EQ(run.out, first.out);
  }
  struct stat st_after;
  ASSERT_EQ(::stat(key.c_str(), &st_after), 0);
  EXPECT_EQ(st_after.st_ino, st_first.st_ino) << "the key file was replaced";
  EXPECT_EQ(FilesUnder(root() + "/fresh"), (std::vector<std::string>{"deeper", "deeper/wallet"}))
      << "no lock file, no temporary key folder";
}

TEST_F(EntryTest, ConcurrentFirstStartsAgreeOnOneNodeID) {
  constexpr int kRuns = 6;
  const std::string key = root() + "/race/wallet";
  std::vector<testsupport::ChildRun> runs(kRuns);
  std::vector<std::thread> threads;
  for (int i = 0; i < kRuns; ++i) {
    threads.emplace_back([&, i] {
      runs[i] =
          testsupport::RunChild(DaemonOptions({"-identity", "-wallet=" + key}), "", kPatience);
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kRuns; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(runs[i].status && runs[i].status->ExitedWith(0)) << runs[i].err;
    EXPECT_TRUE(std::regex_match(runs[i].out, kNodeIDLine)) << runs[i].out;
    EXPECT_EQ(runs[i].out, runs[0].out);
  }
  EXPECT_EQ(FilesUnder(root() + "/race"), std::vector<std::string>{"wallet"});
}

}  // namespace
}  // namespace tests
