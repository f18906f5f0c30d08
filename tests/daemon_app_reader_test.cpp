// The two programs' shared format: the documents the built daemon writes, in the states the
// app shows, read with the app's own status reader. Every document read along the way must
// decode; a whole document that is JSON and still refused means the formats have drifted.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "desktop/core/node_status.h"
#include "devnet/binding_page.h"
#include "devnet/binding_registry.h"
#include "devnet/probe_service.h"
#include "devnet/relay_servers.h"
#include "tests/daemon_harness.h"

namespace tests {
namespace {

using vk::NodeStatus;

constexpr std::string_view kCommandSchema = "velmo-korvex/desktop-node-command@1";
constexpr int kRelays = 3;

std::string line(Json fields) { return fields.dump() + "\n"; }

struct Read {
  std::optional<NodeStatus> status;  // the first decoded document that matched
  std::string last;                  // the last bytes read, for the failure message
};

// Polls the file as the app does, decoding each whole document with the app's reader, until
// one matches pred or kPatience passes. Since the daemon replaces the file in one step,
// every read is a whole document: one that is JSON and refused fails the test at once.
Read waitDecoded(const std::string& path, const std::function<bool(const NodeStatus&)>& pred) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  Read r;
  for (;;) {
    std::string bytes;
    if (testsupport::ReadFile(path, &bytes)) {
      r.last = bytes;
      std::optional<NodeStatus> s = NodeStatus::decode(bytes);
      if (!s) {
        EXPECT_TRUE(Json::parse(bytes, nullptr, false).is_discarded())
            << "the app refuses a document of the daemon:\n"
            << bytes;
        if (!Json::parse(bytes, nullptr, false).is_discarded()) return r;
      } else if (pred(*s)) {
        r.status = std::move(s);
        return r;
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) return r;
    std::this_thread::sleep_for(kPollEvery);
  }
}

bool running(const NodeStatus& s) { return s.state == "running"; }

class AppReaderTest : public DaemonTest {
 protected:
  void SetUp() override {
    DaemonTest::SetUp();
    if (HasFatalFailure()) return;
    devnet::RelayServersOptions ro;
    ro.count = kRelays;
    auto relays = devnet::RelayServers::Start(cp().ca(), ro);
    ASSERT_TRUE(relays.ok()) << relays.error().text();
    relays_ = std::move(*relays);
    cp().SetNodes(relays_->Entries());
  }
  void TearDown() override {
    if (daemon_) daemon_->Kill();
    if (relays_) relays_->Shutdown();
    DaemonTest::TearDown();
  }

  Read wait(const std::function<bool(const NodeStatus&)>& pred) {
    Read r = waitDecoded(status_file(), pred);
    EXPECT_TRUE(r.status.has_value()) << "last document:\n"
                                      << r.last << "\n"
                                      << (daemon_ ? Log() : "");
    return r;
  }
  std::string Log() const { return daemon_->Output(testsupport::Stream::kStderr); }

  std::unique_ptr<devnet::RelayServers> relays_;
  std::unique_ptr<testsupport::ChildProcess> daemon_;
};

TEST_F(AppReaderTest, ConnectedWithVerifiedPeers) {
  daemon_ = StartDaemon(NodeArgs());
  ASSERT_NE(daemon_, nullptr);
  Read r = wait([](const NodeStatus& s) {
    return running(s) && s.network.state == "connected" && s.peers.size() == kRelays;
  });
  ASSERT_TRUE(r.status.has_value());
  const NodeStatus& s = *r.status;
  EXPECT_EQ(s.pid, daemon_->pid());
  EXPECT_EQ(s.software.name, "velmo-desktop-node");
  EXPECT_FALSE(s.error.has_value());
  EXPECT_EQ(s.node.nodeId.size(), 66u) << s.node.nodeId;
  EXPECT_EQ(s.node.model, "canonical-v2");
  EXPECT_EQ(s.network.name, "Velmo Devnet");
  EXPECT_FALSE(s.network.reason.has_value()) << *s.network.reason;
  EXPECT_GT(s.network.generation, 0);
  EXPECT_EQ(s.network.admittedNodes, kRelays);
  EXPECT_GT(s.network.lastOkAt, 0);
  ASSERT_FALSE(s.network.profiles.empty());
  ASSERT_EQ(s.node.capabilities.size(), s.network.profiles.size());
  EXPECT_EQ(s.node.capabilities[0].id, s.network.profiles[0]);
  EXPECT_EQ(s.node.capabilities[0].reason, "NO_PUBLIC_ENDPOINT");
  for (const NodeStatus::Peer& p : s.peers) {
    EXPECT_TRUE(p.fullyVerified()) << p.nodeId << " " << p.descriptor << " " << p.ready;
    EXPECT_TRUE(p.checkedAt.has_value()) << p.nodeId;
  }
  EXPECT_FALSE(s.activity.empty());
  EXPECT_FALSE(s.contribution.has_value());
  EXPECT_FALSE(s.owner.has_value());
}

TEST_F(AppReaderTest, RefusedDirectory) {
  cp().SetFault(devnet::Doc::kDirectory, devnet::Fault::kBadSignature);
  daemon_ = StartDaemon(NodeArgs());
  ASSERT_NE(daemon_, nullptr);
  Read r = wait([](const NodeStatus& s) { return running(s) && s.network.state != "connecting"; });
  ASSERT_TRUE(r.status.has_value());
  const NodeStatus& s = *r.status;
  EXPECT_EQ(s.network.state, "refused");
  ASSERT_TRUE(s.network.reason.has_value());
  EXPECT_EQ(s.network.reason->rfind("directory does not verify with a pinned key: ", 0), 0u)
      << *s.network.reason;
  EXPECT_EQ(s.network.generation, 0);
  EXPECT_EQ(s.network.lastOkAt, 0);
  EXPECT_TRUE(s.network.profiles.empty());
  EXPECT_TRUE(s.node.capabilities.empty());
  EXPECT_EQ(s.node.admission.state, "unknown");
  EXPECT_FALSE(s.node.admission.admittedUntil.has_value());
  EXPECT_TRUE(s.peers.empty());
}

TEST_F(AppReaderTest, StartUpErrorDocument) {
  testsupport::ChildRun run =
      RunDaemon({"-wallet=" + wallet(), "-network=" + root() + "/missing.json",
                 "-status-file=" + status_file()});
  ASSERT_TRUE(run.status.has_value());
  ASSERT_TRUE(run.status->ExitedWith(1)) << run.err;
  std::string bytes;
  ASSERT_TRUE(testsupport::ReadFile(status_file(), &bytes));
  const std::optional<NodeStatus> s = NodeStatus::decode(bytes);
  ASSERT_TRUE(s.has_value()) << bytes;
  EXPECT_EQ(s->state, "error");
  EXPECT_EQ(s->pid, run.pid);
  ASSERT_TRUE(s->error.has_value());
  EXPECT_EQ(s->error->rfind("network preset: ", 0), 0u) << *s->error;
  EXPECT_EQ(s->startedAt, s->updatedAt);
  EXPECT_EQ(s->node.nodeId, "");
  EXPECT_EQ(s->network.state, "connecting");
  EXPECT_TRUE(s->peers.empty());
  EXPECT_TRUE(s->activity.empty());
  EXPECT_FALSE(s->contribution.has_value());
  EXPECT_FALSE(s->owner.has_value());
}

// The app's road through the contribution and owner blocks in one daemon run: fresh, joined,
// a binding request inspected (the preview with its check code), and bound.
class AppReaderRolesTest : public AppReaderTest {
 protected:
  void SetUp() override {
    AppReaderTest::SetUp();
    if (HasFatalFailure()) return;
    devnet::ProbeServiceOptions po;
    // One round for the whole test.
    po.round_seconds = devnet::WholeTestRoundSeconds();
    po.assignments_per_round = 2;
    auto probe = devnet::ProbeService::Attach(cp(), po);
    ASSERT_TRUE(probe.ok()) << probe.error().text();
    probe_ = *probe;
    binding_ = devnet::StartOwnerBinding(cp());
  }

  // The daemon as the app runs it, with short step and rewrite periods.
  void StartNode() {
    std::vector<std::string> args = AppArgs();
    testsupport::ChildOptions o = QuickDaemonOptions(args, /*quickProbe=*/true);
    auto child = testsupport::ChildProcess::Start(o);
    ASSERT_TRUE(child.ok()) << child.error().text();
    daemon_ = std::move(*child);
  }
  void send(Json command) {
    command["v"] = std::string(kCommandSchema);
    ASSERT_TRUE(daemon_->Write(line(std::move(command))));
  }

  std::shared_ptr<devnet::ProbeService> probe_;
  devnet::OwnerBinding binding_;
};

TEST_F(AppReaderRolesTest, JoinedInspectedAndBound) {
  StartNode();
  if (HasFatalFailure()) return;

  // Fresh: both blocks, the join without an admission (the daemon writes null).
  Read fresh = wait([](const NodeStatus& s) {
    return running(s) && s.contribution && s.owner && s.contribution->join.state == "NOT_JOINED";
  });
  ASSERT_TRUE(fresh.status.has_value());
  const std::string node = fresh.status->node.nodeId;
  {
    const NodeStatus::Contribution& c = *fresh.status->contribution;
    EXPECT_EQ(c.role, "probe.v1");
    EXPECT_FALSE(c.probeKeys.empty());
    EXPECT_EQ(c.join.schema, "velmo-korvex/probe-join-status@1");
    EXPECT_EQ(c.join.nodeId, node);
    EXPECT_EQ(c.join.intent, "none");
    EXPECT_FALSE(c.join.admission.has_value());
    EXPECT_EQ(c.contribution.schema, "velmo-korvex/probe-contribution@1");
    EXPECT_EQ(c.contribution.state, "NOT_JOINED");
    EXPECT_EQ(c.contribution.payout.status, "DISABLED");
    EXPECT_FALSE(c.action.has_value());
    const NodeStatus::Owner& o = *fresh.status->owner;
    EXPECT_EQ(o.state, "UNKNOWN");
    ASSERT_TRUE(o.bindingLink.has_value());
    EXPECT_EQ(o.bindingLink->rfind(binding_.page->Url(), 0), 0u) << *o.bindingLink;
    EXPECT_FALSE(o.preview.has_value());
  }

  // Joined: the action answered by its id, the admission of the probe role.
  send({{"id", "0123456789abcdef"}, {"probe", "join"}});
  Read joined = wait([](const NodeStatus& s) {
    const auto& c = s.contribution;
    return c && c->action && c->action->id == "0123456789abcdef" && c->action->state == "done" &&
           c->join.admission && c->join.admission->state == "ADMITTED";
  });
  ASSERT_TRUE(joined.status.has_value());
  {
    const NodeStatus::Contribution& c = *joined.status->contribution;
    EXPECT_EQ(c.action->action, "join");
    EXPECT_TRUE(c.action->doneAt.has_value());
    EXPECT_FALSE(c.action->error.has_value());
    EXPECT_EQ(c.join.intent, "joined");
    EXPECT_TRUE(c.join.state == "JOINED" || c.join.state == "ACTIVE") << c.join.state;
    EXPECT_GT(c.join.admission->admittedUntil, 0);
    EXPECT_EQ(c.contribution.state, c.join.state);
  }

  // Inspected: the preview carries the check code the binding page shows.
  auto velmo = devnet::RandomVelmoID();
  ASSERT_TRUE(velmo.ok());
  auto drawn = binding_.page->Draw({node, *velmo, "", {}, ""});
  ASSERT_TRUE(drawn.ok()) << drawn.error().text();
  send({{"id", "00112233aabbccdd"}, {"inspect", drawn->line}});
  Read inspected = wait([](const NodeStatus& s) {
    return s.owner && s.owner->preview && s.owner->preview->id == "00112233aabbccdd";
  });
  ASSERT_TRUE(inspected.status.has_value());
  {
    const NodeStatus::Owner::Preview& p = *inspected.status->owner->preview;
    EXPECT_EQ(p.state, "ready");
    EXPECT_EQ(p.code, drawn->check_code);
    EXPECT_EQ(p.velmoID, *velmo);
    EXPECT_EQ(p.node, node);
    EXPECT_EQ(p.binding, drawn->statement.Binding);
    EXPECT_FALSE(p.error.has_value());
    EXPECT_GT(p.at, 0);
  }

  // Bound: the owner's action done and the registry's answer read back.
  send({{"id", "fedcba9876543210"}, {"bind", drawn->line}, {"confirm", drawn->check_code}});
  Read bound = wait([](const NodeStatus& s) {
    return s.owner && s.owner->state == "BOUND" && s.owner->action &&
           s.owner->action->id == "fedcba9876543210" && s.owner->checkedAt;
  });
  ASSERT_TRUE(bound.status.has_value());
  {
    const NodeStatus::Owner& o = *bound.status->owner;
    EXPECT_EQ(o.action->action, "bind");
    EXPECT_EQ(o.action->state, "done");
    EXPECT_EQ(o.binding, drawn->statement.Binding);
    EXPECT_EQ(o.ownership, "CANONICAL_BOUND");
  }
  ASSERT_TRUE(Stop(*daemon_).has_value());
  Read stopped = wait([](const NodeStatus& s) { return s.state == "stopped"; });
  EXPECT_TRUE(stopped.status.has_value());
}

}  // namespace
}  // namespace tests
