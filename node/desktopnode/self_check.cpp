/*
 * Checks a network preset end to end and reports each finding as a named pass or fail. Check reads
 * the signed directory twice through a follower and records whether it verified, whether it never
 * rolled back, whether a verified candidate list came with it, and how many relays it admits now.
 * It then runs checkNode's checks against each admitted relay. Report appends every result to the
 * caller's CheckReport, and finish sets the overall verdict. EncodeCheckReport renders the report
 * as indented JSON, and RunCheck bounds the whole run by a timeout and maps the verdict to an exit
 * code.
 */
#include "node/desktopnode/self_check.h"

#include <utility>

#include "node/base/format.h"
#include "node/base/json_writer.h"
#include "node/base/text.h"
#include "node/desktopnode/exit_codes.h"
#include "node/desktopnode/follow/follower.h"
#include "node/desktopnode/peers/peer_checks.h"
#include "node/desktopnode/peers/peer_pass.h"
#include "node/desktopnode/peers/peer_verify.h"
#include "node/dpwire/error_body.h"
#include "node/dpwire/keys.h"
#include "node/dpwire/patterns.h"
#include "node/httpclient/curl_client.h"

namespace desktopnode {
namespace {

// A refusal code comes from the relay: shown whole only while it is short.
constexpr std::size_t kShownCodeBytes = 80;

// A 100-byte code is shown as its first 80 bytes followed by "...", 83 bytes in all.
std::string shownCode(const std::string& code) {
  if (code.size() <= kShownCodeBytes) return code;
  return code.substr(0, kShownCodeBytes) + "...";
}

class Report {
 public:
  // Holds a reference, so the CheckReport must outlive the Report.
  explicit Report(CheckReport& r) : r_(r) {}
  void add(std::string name, bool pass, std::string detail) {
    r_.Checks.push_back(CheckResult{std::move(name), pass, std::move(detail)});
  }

 private:
  CheckReport& r_;
};

// Every check of one admitted relay node, in the report's order.
void checkNode(const base::Context& ctx, httpclient::Client& client, const base::Clock& clock,
               const Network& net, const dpwire::DirNode& node, Report& report) {
  const std::string id = base::shortID(node.Node);
  // The id must match the hex id pattern and also parse as a node key; matching the pattern alone
  // does not pass.
  const bool keyOK = dpwire::hexIDPattern.Match(node.Node) && dpwire::NodeKey(node.Node).ok();
  report.add("node-id " + id, keyOK,
             base::Format("NodeID %s is an Ed25519 key (0x + 64 lowercase hex)", node.Node));

  // The descriptor, hello, clock, readiness and accounting results all come from this one
  // verification.
  const PeerState state = verifyPeer(ctx, client, net.Env, nullptr, clock, node);
  const Peer& p = state.Record;
  report.add(
      "descriptor " + id, p.Descriptor == kPeerVerified,
      base::Format("descriptor %s (admitted digest %s)", p.Descriptor, node.DescriptorDigest));
  for (const std::string& profile : node.Profiles) {
    auto it = p.Hello.find(profile);
    // A profile with no hello result shows as an empty word and fails.
    const std::string word = it == p.Hello.end() ? std::string() : it->second;
    report.add("hello " + id + " " + profile, word == kPeerVerified,
               base::Format("nonce-bound hello for %s: %s (clock %s)", profile, word, p.Clock));
  }

  base::Result<std::string> refusal = helloRefusal(ctx, client, node.Endpoint);
  // A failed refusal probe leaves the code empty and fails the check, whatever the error was.
  const std::string code = refusal.ok() ? *refusal : std::string();
  report.add("refusal " + id, refusal.ok() && code == dpwire::kCodeProfileNotServed,
             base::Format("hello offering only %s answered %q (want %s)", kRefusalProfile,
                          shownCode(code), dpwire::kCodeProfileNotServed));

  report.add("ready " + id, p.Ready == kPeerReady, base::Format("readiness %s", p.Ready));
  report.add("accounting " + id, p.Accounting == kAccountingFresh,
             base::Format("node-signed accounting summary %s (issued_at %d)", p.Accounting,
                          p.AccountingAt));
}

void finish(CheckReport& r) {
  // An empty list fails; otherwise every check must pass. Check adds a directory check on each
  // path, so its reports are never empty.
  r.Pass = !r.Checks.empty();
  for (const CheckResult& c : r.Checks) r.Pass = r.Pass && c.Pass;
}

}  // namespace

CheckReport Check(const base::Context& ctx, httpclient::Client* client, const base::Clock* clock,
                  const Network& net) {
  std::unique_ptr<httpclient::Client> own;
  // Without a given client, a default curl client is made and kept in own until Check returns.
  if (client == nullptr) {
    own = std::make_unique<httpclient::CurlClient>(httpclient::CurlOptions{});
    client = own.get();
  }
  // Without a given clock, the real clock is used.
  const base::Clock& c = clock != nullptr ? *clock : base::RealClock();

  CheckReport r;
  r.Schema = std::string(kCheckSchema);
  r.Network = net.Network;
  r.Env = net.Env;
  r.Control = net.Control;
  r.At = c.Now().UnixSeconds();
  Report report(r);

  follower follow(net, *client, c);
  const RefreshResult first = follow.refresh(ctx);
  // A failed or empty first read ends the run with this single failed check, and generation, nodes
  // and network state keep their defaults.
  if (first.err || follow.directory() == nullptr) {
    report.add("directory", false, first.err.text());
    finish(r);
    return r;
  }
  // The relay checks go by the first directory read, whatever the second one installs.
  const dpwire::DirectoryEnvelope dir = *follow.directory();
  report.add("directory", true,
             base::Format("relay-directory-v2 verified with pinned key %s: env %s, generation %d, "
                          "valid until %d",
                          dir.KeyID, dir.Env, dir.Generation, dir.ExpiresAt));
  r.Generation = dir.Generation;

  // The second read tests the rollback rule: an equal generation passes and a lower one fails.
  const RefreshResult second = follow.refresh(ctx);
  if (second.err) {
    report.add("directory-refresh", false, second.err.text());
  } else {
    const std::int64_t again = follow.directory()->Generation;
    report.add("directory-refresh", again >= dir.Generation,
               base::Format("second read generation %d (first %d): never rolled back", again,
                            dir.Generation));
  }

  if (const dpwire::CandidatesEnvelope* cand = follow.candidates()) {
    report.add("candidates", true,
               base::Format("relay-candidates-v2 verified: %d candidate(s)",
                            static_cast<std::int64_t>(cand->Nodes.size())));
  } else {
    report.add("candidates", false, "no verified candidate list");
  }

  // Admission is judged against the clock's current time.
  const std::vector<dpwire::DirNode> admitted = admittedNodes(dir, c.Now().UnixSeconds());
  r.Nodes = static_cast<std::int64_t>(admitted.size());
  // A directory admitting no relay still passes this check; the network state records it as empty.
  if (admitted.empty()) {
    r.NetworkState = std::string(kNetworkEmpty);
    report.add("admitted-nodes", true,
               base::Format("network empty: the verified directory of generation %d admits no node",
                            dir.Generation));
  } else {
    r.NetworkState = std::string(kNetworkServing);
    report.add("admitted-nodes", true,
               base::Format("%d admitted node(s) in generation %d", r.Nodes, dir.Generation));
  }
  for (const dpwire::DirNode& node : admitted) checkNode(ctx, *client, c, net, node, report);

  finish(r);
  return r;
}

std::string EncodeCheckReport(const CheckReport& r) {
  base::JsonWriter w("  ");
  w.BeginObject();
  w.Field("schema", r.Schema);
  w.Field("network", r.Network);
  w.Field("env", r.Env);
  w.Field("control", r.Control);
  w.Field("generation", r.Generation);
  w.Field("nodes", r.Nodes);
  // Left out when the run stopped at the first directory read, the only path that never sets it.
  if (!r.NetworkState.empty()) w.Field("network_state", r.NetworkState);
  w.Key("checks");
  w.BeginArray();
  for (const CheckResult& c : r.Checks) {
    w.BeginObject();
    w.Field("name", c.Name);
    w.Field("pass", c.Pass);
    w.Field("detail", c.Detail);
    w.EndObject();
  }
  w.EndArray();
  w.Field("pass", r.Pass);
  w.Field("at", r.At);
  w.EndObject();
  // A trailing newline ends the document.
  return w.Take() + "\n";
}

CheckRun RunCheck(const base::Context& ctx, const CheckSettings& settings) {
  // A zero or negative timeout falls back to kDefaultCheckTimeout.
  const base::Duration timeout =
      settings.timeout > base::Duration::zero() ? settings.timeout : kDefaultCheckTimeout;
  const base::Context bounded = ctx.WithTimeout(timeout);
  const CheckReport report = Check(bounded, settings.http.get(), settings.clock, settings.network);
  // Cancels the bounded context once the check is done, ending anything still tied to it.
  bounded.Cancel();
  // The exit code follows the overall verdict only; the JSON is returned either way.
  return CheckRun{EncodeCheckReport(report), report.Pass ? kExitOK : kExitFailed};
}

}  // namespace desktopnode
