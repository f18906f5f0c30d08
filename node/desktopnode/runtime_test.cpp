/*
 * Exercises Runtime, the desktop node's main loop, against a fake control plane, a fake clock and
 * a file system that counts status writes. RuntimeTest builds each Runtime from config(), which
 * wires the fake HTTP client to serve(), so a test changes what the control plane answers by
 * swapping handler_ through setHandler or serveDirectory. Some tests drive single steps by hand
 * with Step and write. Others run Run on a LoopThread and pace it by waiting for sleepers on the
 * fake clock and for counted renames before advancing time. Activity entries, log lines and the
 * status document on disk are then compared with what each scenario should record.
 */
#include "node/desktopnode/runtime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "node/base/context.h"
#include "node/base/fake_clock.h"
#include "node/base/file_system.h"
#include "node/base/log.h"
#include "node/desktopnode/roles/contribution_testutil.h"
#include "node/dpwire/json_fields.h"
#include "node/dpwire/records_testutil.h"
#include "node/httpclient/curl_client.h"
#include "node/httpclient/fake_client.h"
#include "testsupport/https_server.h"
#include "testsupport/temp_dir.h"
#include "testsupport/test_ca.h"

namespace desktopnode {
namespace {

using httpclient::Request;
using httpclient::Response;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// The fake clock starts here, and every envelope served below is issued and bounded relative to
// it.
constexpr std::int64_t kT0 = 1'767'225'600;
constexpr char kControl[] = "https://cp.example";
constexpr auto kLimit = std::chrono::seconds(10);  // real-time bound of every wait below

// Log lines, kept whole.
class LineSink final : public base::LogSink {
 public:
  // Appends under the lock because the logger may write from the loop's thread while a test reads
  // from its own.
  void Write(std::string_view line) override {
    std::lock_guard g(mu_);
    lines_.emplace_back(line);
  }
  std::vector<std::string> lines() const {
    std::lock_guard g(mu_);
    // Returns a copy so callers can iterate without holding the lock.
    return lines_;
  }
  // The message part: after "velmo-desktop-node YYYY/MM/DD HH:MM:SS ", without the newline.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    // Every line is taken to carry the 39-byte prefix and a final newline. The 18-byte program
    // name, a space, the 10-byte date, a space, the 8-byte time and a space put the message at
    // byte 39, so a 60-byte line yields its 20 message bytes.
    for (const std::string& l : lines()) out.push_back(l.substr(39, l.size() - 40));
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

// The real file system, counting the renames that put a status document in place; a test
// may hold the loop inside one of them.
class CountingFS final : public base::FileSystemWrapper {
 public:
  // Every operation goes to the real file system; only Rename adds the counting and the hook.
  CountingFS() : base::FileSystemWrapper(base::RealFileSystem()) {}
  base::Result<std::unique_ptr<base::WritableFile>> CreateExclusive(const std::string& path,
                                                                    unsigned mode) override {
    return base::RealFileSystem().CreateExclusive(path, mode);
  }
  base::Error Rename(const std::string& from, const std::string& to) override {
    // The rename happens first, so a waiter or hook sees the new document already in place, and a
    // failed rename is still counted.
    base::Error err = base::RealFileSystem().Rename(from, to);
    std::function<void()> hook;
    {
      std::lock_guard g(mu_);
      ++writes_;
      // The hook is moved out and cleared under the lock so it runs exactly once, even if another
      // rename comes before it returns.
      hook = std::move(onWrite_);
      onWrite_ = nullptr;
    }
    // Waiters are woken before the hook runs, so awaitWrites sees the count even while the hook
    // holds the loop's thread.
    cv_.notify_all();
    // The hook runs outside the lock because it may block, and writes() and awaitWrites must stay
    // usable meanwhile.
    if (hook) hook();
    return err;
  }
  base::Error Remove(const std::string& path) override {
    return base::RealFileSystem().Remove(path);
  }
  base::Error MakeDirs(const std::string& path, unsigned mode) override {
    return base::RealFileSystem().MakeDirs(path, mode);
  }
  base::Error SyncDir(const std::string& path) override {
    return base::RealFileSystem().SyncDir(path);
  }

  int writes() const {
    std::lock_guard g(mu_);
    return writes_;
  }
  bool awaitWrites(int n) {
    std::unique_lock lock(mu_);
    // Returns false once kLimit of real time passes, letting the caller's ASSERT fail instead of
    // hanging.
    return cv_.wait_for(lock, kLimit, [&] { return writes_ >= n; });
  }
  // Runs once, on the loop's thread, right after the next document is in place.
  void onNextWrite(std::function<void()> hook) {
    std::lock_guard g(mu_);
    // Replaces any hook not yet run.
    onWrite_ = std::move(hook);
  }

 private:
  mutable std::mutex mu_;
  std::condition_variable cv_;
  int writes_ = 0;
  std::function<void()> onWrite_;
};

// Builds an admitted relay entry for the given one-character id, filling each field from fixed hex
// test identifiers; until sets how long the relay stays admitted.
dpwire::DirNode relayNode(char id, std::int64_t until) {
  dpwire::DirNode n;
  n.Node = dpwire::hexID(id);
  n.Provider = dpwire::hexID('a');
  n.Class = "provider";
  n.Endpoint = "https://relay-" + std::string(1, id) + ".example";
  n.Profiles = {"relay-store.v1"};
  n.Region = "-";
  n.Residual = "NO_BACKUP";
  n.Conformance = "relay-conformance.v2@" + dpwire::hexID('c');
  n.AdmittedUntil = until;
  n.DescriptorDigest = dpwire::hexID('d');
  n.PlacementSalt = dpwire::hex16('5');
  return n;
}

// Runs the main loop on a thread of its own; a test that ends early still stops and joins it.
class LoopThread {
 public:
  LoopThread(Runtime& rt, const base::Context& ctx)
      : ctx_(ctx), thread_([&rt, ctx] { EXPECT_TRUE(rt.Run(ctx).ok()); }) {}
  // Joining in the destructor keeps a failed ASSERT from leaving a joinable std::thread behind,
  // which would terminate the process.
  ~LoopThread() { join(); }
  // Cancels the loop's context and waits for Run to return.
  void join() {
    ctx_.Cancel();
    // The joinable check lets join be called explicitly and then again by the destructor.
    if (thread_.joinable()) thread_.join();
  }

 private:
  // Declared before thread_, so it is set before the thread starts.
  base::Context ctx_;
  std::thread thread_;
};

class RuntimeTest : public ::testing::Test {
 protected:
  // The clock starts at kT0, inside the validity window of every envelope serveDirectory signs.
  RuntimeTest() : clock_(base::WallTime::FromUnix(kT0)) {}

  Network preset() const {
    Network net;
    net.Schema = std::string(kNetworkSchema);
    net.Name = "Velmo Test";
    net.Network = "velmo-test";
    net.Env = "staging";
    net.Control = kControl;
    // The textual key list and the key set both name the signer's public key as "cp-ed", the key
    // id the served envelopes carry; clearing Keys is what New reports as an unvalidated preset.
    net.DirectoryKeys = "cp-ed=" + signer_->Public().String();
    net.Keys.Insert("cp-ed", signer_->Public());
    return net;
  }

  Config config() {
    Config c;
    c.Wallet = dir_.File("node/wallet");
    c.Network = preset();
    c.StatusFile = dir_.File("v2/status.json");
    c.Software.Version = "1.2.3";
    c.Software.Commit = "abc";
    c.HTTP = http_;
    c.Now = &clock_;
    // The logger stamps lines with the fake clock and writes into log_, whose messages() strips
    // that prefix.
    c.Logf = base::Logger(log_, clock_);
    // Every status document goes through fs_, so writes can be counted and held.
    c.StatusFS = &fs_;
    return c;
  }

  std::unique_ptr<Runtime> build() {
    base::Result<std::unique_ptr<Runtime>> rt = New(config());
    EXPECT_TRUE(rt.ok()) << rt.error().text();
    // On failure the test is already marked failed; the null result lets the caller stop with
    // ASSERT_TRUE.
    return rt.ok() ? std::move(*rt) : nullptr;
  }

  // The control plane: handler_ when set, else no connection.
  base::Result<Response> serve(const base::Context& ctx, const Request& req) {
    std::function<base::Result<Response>(const base::Context&, const Request&)> h;
    {
      std::lock_guard g(mu_);
      // The handler is copied out so it runs without mu_ held; otherwise a handler blocked on a
      // gate would stop setHandler on another thread.
      h = handler_;
    }
    if (h) return h(ctx, req);
    // With no handler every request fails as no answer, and this message text is the reason the
    // unreachable entry and log line quote.
    return base::Error::WithCause("Get \"" + req.url + "\": Failed to connect",
                                  httpclient::ErrNoAnswer());
  }
  void setHandler(std::function<base::Result<Response>(const base::Context&, const Request&)> h) {
    std::lock_guard g(mu_);
    handler_ = std::move(h);
  }
  // Answers a directory of generation and a candidate list, both signed and valid at kT0.
  void serveDirectory(std::int64_t generation) {
    dpwire::DirectoryEnvelope d;
    d.V = std::string(dpwire::kDirectoryEnvelopeName);
    d.Authority = "velmo-cp.staging";
    d.KeyID = "cp-ed";
    d.Env = "staging";
    d.Generation = generation;
    // Issued and valid from a minute before kT0 until an hour after it; the relays stay admitted a
    // day past kT0.
    d.IssuedAt = d.NotBefore = kT0 - 60;
    d.ExpiresAt = kT0 + 3600;
    d.Nodes = {relayNode('1', kT0 + 86400), relayNode('2', kT0 + 86400)};
    d.Sig = *dpwire::SignObject(d, *signer_);
    dpwire::CandidatesEnvelope c;
    c.V = std::string(dpwire::kCandidatesEnvelopeName);
    c.Authority = "velmo-cp.staging";
    c.KeyID = "cp-ed";
    c.Env = "staging";
    c.IssuedAt = kT0 - 60;
    c.ExpiresAt = kT0 + 3600;
    c.Nodes = {{dpwire::hexID('5'), "https://cand-5.example", kT0 + 7200}};
    c.Sig = *dpwire::SignObject(c, *signer_);
    const std::string dirBody = dpwire::EncodeJSON(d), candBody = dpwire::EncodeJSON(c);
    // The one handler answers both fetches: a URL ending in "candidates" gets the candidate list,
    // and any other URL gets the directory.
    setHandler([dirBody, candBody](const base::Context&, const Request& req) {
      return base::Result<Response>(
          Response{200, req.url.ends_with("candidates") ? candBody : dirBody, false});
    });
  }

  nlohmann::json statusFile() const {
    std::string text;
    // A missing file gives null; with exceptions off, text that fails to parse gives a discarded
    // value instead of throwing.
    if (!testsupport::ReadFile(dir_.File("v2/status.json"), &text)) return nullptr;
    return nlohmann::json::parse(text, nullptr, false);
  }
  std::vector<std::string> messages(const Runtime& rt) const {
    std::vector<std::string> out;
    // Each entry becomes "Kind: Message", the form the tests compare against.
    for (const Event& e : rt.activity()) out.push_back(e.Kind + ": " + e.Message);
    return out;
  }

  std::shared_ptr<const dpwire::Signer> signer_ = dpwire::testEd25519Signer(7);
  base::FakeClock clock_;
  base::Context root_ = base::Context::Background(clock_);
  testsupport::TempDir dir_;
  LineSink log_;
  CountingFS fs_;
  std::mutex mu_;
  std::function<base::Result<Response>(const base::Context&, const Request&)> handler_;
  // Declared last, after mu_ and handler_, which serve() uses through the captured this pointer.
  std::shared_ptr<httpclient::FakeClient> http_ = std::make_shared<httpclient::FakeClient>(
      [this](const base::Context& ctx, const Request& req) { return serve(ctx, req); });
};

TEST_F(RuntimeTest, NewRefusesBadSettingsBeforeTouchingTheKey) {
  struct Row {
    const char* name;
    std::function<void(Config&)> change;
    std::string want;
  };
  // Each row breaks one setting. New must refuse it with the exact message and without having
  // created the wallet file.
  const Row rows[] = {
      {"preset not validated", [](Config& c) { c.Network.Keys = dpwire::KeySet(); },
       "runtime: the network preset was not validated"},
      {"no status file", [](Config& c) { c.StatusFile.clear(); }, "runtime: status file required"},
      {"no wallet path", [](Config& c) { c.Wallet.clear(); }, "identity: wallet path required"},
  };
  for (const Row& row : rows) {
    Config c = config();
    row.change(c);
    base::Result<std::unique_ptr<Runtime>> rt = New(c);
    ASSERT_FALSE(rt.ok()) << row.name;
    EXPECT_EQ(rt.error().text(), row.want) << row.name;
    // Passing means validation runs before the key is loaded or created.
    EXPECT_FALSE(std::filesystem::exists(dir_.File("node/wallet"))) << row.name;
  }
  Config withProbe = config();
  // A probe configuration left empty is refused for lack of its state file.
  withProbe.Probe = ProbeConfig{};
  base::Result<std::unique_ptr<Runtime>> rt = New(withProbe);
  ASSERT_FALSE(rt.ok());
  EXPECT_EQ(rt.error().text(), "contribution: the probe state file is required");
}

TEST_F(RuntimeTest, IdentityEntryAndDefaults) {
  std::unique_ptr<Runtime> first = build();
  ASSERT_TRUE(first);
  const std::string id = first->identity().NodeID;
  // 66 characters: the 0x prefix plus 64 hex digits.
  ASSERT_EQ(id.size(), 66u);
  // The short form keeps the first six characters (0x and four hex digits), an ellipsis, and the
  // last four, at indices 62 to 65.
  const std::string shortId = id.substr(0, 6) + "\u2026" + id.substr(62);
  EXPECT_THAT(messages(*first),
              ElementsAre("node: Created this computer's node identity " + shortId));
  EXPECT_EQ(first->config().FollowEvery, 30s);
  EXPECT_EQ(first->config().VerifyEvery, 300s);
  EXPECT_EQ(first->config().StatusEvery, 5s);
  EXPECT_EQ(first->config().Software.Name, "velmo-desktop-node");

  // A second Runtime on the same wallet path loads the key the first one wrote, so the node id
  // matches.
  std::unique_ptr<Runtime> second = build();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->identity().NodeID, id);
  EXPECT_THAT(messages(*second),
              ElementsAre("node: Loaded this computer's node identity " + shortId));

  // Without the contribution role the document has neither role block.
  second->write(kStateRunning, "");
  const nlohmann::json doc = statusFile();
  EXPECT_EQ(doc["state"], "running");
  EXPECT_EQ(doc["network"]["state"], "connecting");
  EXPECT_FALSE(doc.contains("contribution"));
  EXPECT_FALSE(doc.contains("owner"));
}

TEST_F(RuntimeTest, ActivityKeepsTheNewestFiftyCleaned) {
  std::unique_ptr<Runtime> rt = build();
  ASSERT_TRUE(rt);
  // The newline and tab are dropped rather than replaced, giving "lineonetab 1".
  rt->event("peer", "line\none\ttab %d", 1);
  for (int i = 2; i <= 49; ++i) rt->event("peer", "entry %d", i);
  std::vector<Event> a = rt->activity();
  ASSERT_EQ(a.size(), 50u);  // the identity entry and 49 of ours
  EXPECT_EQ(a.front().Kind, "node");
  EXPECT_EQ(a[1].Message, "lineonetab 1");

  // The entry dropped is the identity entry, and the 300-byte message is kept only up to 200
  // bytes.
  rt->event("peer", "%s", std::string(300, 'x'));  // the 51st removes the first
  a = rt->activity();
  ASSERT_EQ(a.size(), 50u);
  EXPECT_EQ(a.front().Message, "lineonetab 1");
  EXPECT_EQ(a[1].Message, "entry 2");
  EXPECT_EQ(a.back().Message, std::string(200, 'x'));
}

TEST_F(RuntimeTest, UnreachableIsRecordedOnceNotAtEveryStep) {
  std::unique_ptr<Runtime> rt = build();
  ASSERT_TRUE(rt);
  // Three steps 30 s apart, each failing to connect, record a single activity entry and a single
  // log line; only the status write repeats.
  for (int i = 0; i < 3; ++i) {
    rt->Step(root_);
    clock_.Advance(30s);
  }
  const std::string reason = "Get \"https://cp.example/v2/directory\": Failed to connect";
  EXPECT_THAT(messages(*rt),
              ElementsAre(StartsWith("node: Created"), "network: Network unreachable: " + reason));
  EXPECT_THAT(log_.messages(),
              ElementsAre("event=network state=unreachable reason=" + base::Format("%q", reason)));
  EXPECT_EQ(fs_.writes(), 3);  // one "running" write per step
  EXPECT_EQ(statusFile()["network"]["state"], "unreachable");
}

TEST_F(RuntimeTest, VerifiedDirectoryEntryOnNewGenerationOrRecovery) {
  std::unique_ptr<Runtime> rt = build();
  ASSERT_TRUE(rt);
  serveDirectory(9);
  rt->Step(root_);
  rt->Step(root_);  // same generation, still connected: nothing new
  // Without a handler, a network that was verified before is reported degraded rather than
  // unreachable.
  setHandler(nullptr);
  rt->Step(root_);  // degraded
  serveDirectory(9);
  // Reaching the same generation again after degrading records it anew, as does the later move to
  // generation 10.
  rt->Step(root_);  // back to connected
  serveDirectory(10);
  rt->Step(root_);
  const std::string verified = "network: Verified the signed directory of Velmo Test: generation ";
  // The listed relays are checked as peers too (and fail: nothing serves them); only the
  // directory's entries and lines count here.
  auto without = [](std::vector<std::string> lines, std::string_view prefix) {
    std::erase_if(lines, [&](const std::string& l) { return l.starts_with(prefix); });
    return lines;
  };
  EXPECT_THAT(without(messages(*rt), "peer: "),
              ElementsAre(StartsWith("node: "), verified + "9, 2 admitted node(s)",
                          StartsWith("network: Network degraded: "),
                          verified + "9, 2 admitted node(s)", verified + "10, 2 admitted node(s)"));
  EXPECT_THAT(without(log_.messages(), "event=peer"),
              ElementsAre("event=directory generation=9 nodes=2 candidates=1",
                          StartsWith("event=network state=degraded reason="),
                          "event=directory generation=9 nodes=2 candidates=1",
                          "event=directory generation=10 nodes=2 candidates=1"));
  const nlohmann::json doc = statusFile();
  // The document carries the newest verified generation.
  EXPECT_EQ(doc["network"]["generation"], 10);
  EXPECT_EQ(doc["node"]["capabilities"].size(), 1u);
}

TEST_F(RuntimeTest, CommandsAreRefusedWithoutTheRoles) {
  std::unique_ptr<Runtime> rt = build();
  ASSERT_TRUE(rt);
  const std::string noOwner =
      "the owner binding comes with the contribution role, which is not configured";
  // A command naming a role action is refused the same way as one naming none. An owner bind
  // request, alone or with a confirmation code, needs the contribution role, while a confirmation
  // code alone is refused on its own grounds.
  const std::pair<desktopnode::Command, std::string> rows[] = {
      {{"a1", "join", "", "", ""}, "the contribution role is not configured"},
      {{"a1", "", "", "", ""}, "the contribution role is not configured"},
      {{"a1", "", "", "", "velmo-bind-request"}, noOwner},
      {{"a1", "", "velmo-bind-request", "AB12-CD34", ""}, noOwner},
      {{"a1", "", "", "AB12-CD34", ""}, "a confirmation comes with a bind"},
  };
  for (const auto& [cmd, want] : rows) {
    EXPECT_EQ(rt->Command(cmd).text(), want) << cmd.Probe << cmd.Bind << cmd.Inspect;
  }
}

TEST_F(RuntimeTest, FailedStatusWriteIsLoggedAndTheLoopGoesOn) {
  // A plain file named blocker makes the status directory path impossible to create.
  ASSERT_TRUE(testsupport::WriteFile(dir_.File("blocker"), "x"));
  Config c = config();
  c.StatusFile = dir_.File("blocker/status.json");
  base::Result<std::unique_ptr<Runtime>> rt = New(c);
  // New still succeeds, so the status directory is made only when a document is written.
  ASSERT_TRUE(rt.ok());
  (*rt)->write(kStateRunning, "");
  // The failed mkdir surfaces as a status_write_failed log line.
  EXPECT_THAT(log_.messages(), ElementsAre(StartsWith("event=status_write_failed error=\"mkdir ")));
}

// A step whose fetch hangs: the status tick and the dirty signal are still served from the
// last applied results, a follow tick waits until the step has ended, and the step's result
// is applied (and written) when it arrives.
TEST_F(RuntimeTest, WritesGoOnWhileAStepWaitsOnTheNetwork) {
  RequestGate gate;
  std::atomic<int> requests{0};
  setHandler([&](const base::Context& ctx, const Request& req) -> base::Result<Response> {
    // Only the first request waits at the gate, returning the context's error if cancelled first;
    // every later request fails at once as no answer.
    if (++requests == 1 && !gate.pass(ctx)) return ctx.Err();
    return base::Error::WithCause("Get \"" + req.url + "\": Failed to connect",
                                  httpclient::ErrNoAnswer());
  });
  std::unique_ptr<Runtime> rt = build();
  ASSERT_TRUE(rt);
  LoopThread loop(*rt, root_);

  ASSERT_TRUE(gate.awaitArrivals(1));
  ASSERT_TRUE(fs_.awaitWrites(1));  // "starting"
  // Time advances only once the loop sleeps on the fake clock, so the advance fires a timer that
  // is already armed.
  ASSERT_TRUE(clock_.AwaitSleepers(1));
  // 5 s is the default StatusEvery.
  clock_.Advance(5s);
  ASSERT_TRUE(fs_.awaitWrites(2));  // the status tick
  rt->markDirty();
  ASSERT_TRUE(fs_.awaitWrites(3));  // the dirty signal
  EXPECT_EQ(statusFile()["state"], "running");
  EXPECT_EQ(statusFile()["network"]["state"], "connecting");

  // The follow tick falls due during the step: held back, no second step.
  ASSERT_TRUE(clock_.AwaitSleepers(1));
  // This reaches 30 s, the default FollowEvery.
  clock_.Advance(25s);
  ASSERT_TRUE(fs_.awaitWrites(4));  // the status tick at 30 s
  ASSERT_TRUE(clock_.AwaitSleepers(1));
  // Still one request: the step that started it has not ended.
  EXPECT_EQ(requests, 1);

  gate.open();
  ASSERT_TRUE(fs_.awaitWrites(5));  // the end of the step
  // The held tick starts the next step at once; it fails the same way, so no new entry.
  ASSERT_TRUE(fs_.awaitWrites(6));
  // The second request came from the held follow tick.
  EXPECT_EQ(requests, 2);
  EXPECT_EQ(statusFile()["network"]["state"], "unreachable");
  EXPECT_THAT(messages(*rt),
              ElementsAre(StartsWith("node: "), StartsWith("network: Network unreachable: ")));
  loop.join();
}

TEST_F(RuntimeTest, ManyMarksWhileTheLoopIsBusyMakeOneWrite) {
  std::unique_ptr<Runtime> rt = build();
  ASSERT_TRUE(rt);
  LoopThread loop(*rt, root_);
  ASSERT_TRUE(fs_.awaitWrites(2));  // "starting" and the first step
  ASSERT_TRUE(clock_.AwaitSleepers(1));
  // Counted here so the assertions below measure only what the marks cause.
  const int base = fs_.writes();

  std::binary_semaphore inWrite{0}, goOn{0};
  // The hook parks the loop right after the write the first mark asks for, so the next ten marks
  // all arrive while the loop is busy.
  fs_.onNextWrite([&] {
    inWrite.release();
    goOn.acquire();
  });
  rt->markDirty();
  inWrite.acquire();  // the loop is busy in the write the mark asked for
  for (int i = 0; i < 10; ++i) rt->markDirty();
  goOn.release();
  // The parked write, plus exactly one more for all ten marks.
  ASSERT_TRUE(fs_.awaitWrites(base + 2));
  ASSERT_TRUE(clock_.AwaitSleepers(1));
  // Checked once the loop sleeps again, so no late extra write slips past.
  EXPECT_EQ(fs_.writes(), base + 2);

  loop.join();
}

// SIGTERM during a refresh: the refresh is cancelled and discarded, then the stop sequence.
TEST_F(RuntimeTest, ACancelledStepRecordsNothing) {
  RequestGate gate;  // never opened
  setHandler([&](const base::Context& ctx, const Request& req) -> base::Result<Response> {
    // The gate is never opened, so this returns only once the loop's context is cancelled.
    gate.pass(ctx);
    return base::Error::WithCause("Get \"" + req.url + "\": context canceled", ctx.Err());
  });
  std::unique_ptr<Runtime> rt = build();
  ASSERT_TRUE(rt);
  LoopThread loop(*rt, root_);
  ASSERT_TRUE(gate.awaitArrivals(1));
  // Cancelling mid-step must discard the step: no network entry is made, the attempt time stays 0
  // and the state stays connecting.
  loop.join();

  EXPECT_THAT(messages(*rt), ElementsAre(StartsWith("node: Created"), "node: Stopped"));
  const nlohmann::json doc = statusFile();
  EXPECT_EQ(doc["state"], "stopped");
  EXPECT_EQ(doc["network"]["state"], "connecting");
  EXPECT_EQ(doc["network"]["last_attempt_at"], 0);
  EXPECT_EQ(doc["activity"].back()["message"], "Stopped");
  // Only the start and stop events reach the log.
  EXPECT_THAT(log_.messages(), ElementsAre(StartsWith("event=start node=" + rt->identity().NodeID +
                                                      " network=velmo-test env=staging"),
                                           "event=stop"));
}

// The same with the real HTTPS client against a server that never answers: the transfer is
// aborted on cancellation, well inside the 5 s the app grants a stopping daemon.
TEST_F(RuntimeTest, StopsPromptlyWhileARealRequestHangs) {
  testsupport::TestCa ca;
  testsupport::HttpsTestServer server(ca);
  std::binary_semaphore arrived{0};
  // The handler signals its arrival and then holds the request without answering.
  server.server().Get("/v2/directory", [&](const httplib::Request&, httplib::Response&) {
    arrived.release();
    server.Hold();
  });
  ASSERT_TRUE(server.Start());

  Config c = config();
  c.Network.Control = server.Url("");
  httpclient::CurlOptions options;
  options.ca_file = ca.ca_file();
  c.HTTP = std::make_shared<httpclient::CurlClient>(options);
  // The real clock goes with the real curl client, since the timing under test is wall time.
  c.Now = &base::RealClock();
  c.Logf = base::Logger();
  base::Result<std::unique_ptr<Runtime>> rt = New(c);
  ASSERT_TRUE(rt.ok());
  base::Context root = base::Context::Background();
  LoopThread loop(**rt, root);
  // Waits until the request is in flight on the server before stopping.
  arrived.acquire();

  const auto start = std::chrono::steady_clock::now();
  loop.join();
  // join cancels and waits, so the hung transfer must be aborted within a second.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  EXPECT_EQ(statusFile()["state"], "stopped");
  EXPECT_EQ(statusFile()["network"]["state"], "connecting");
}

}  // namespace
}  // namespace desktopnode
