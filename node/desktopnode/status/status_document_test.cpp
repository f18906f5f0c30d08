/*
 * Checks the status document's exact bytes and the rules that shape them. fullParts and fullPeers
 * fill every block. BuildStatus turns them, a peer table and a verify period into a Status, and
 * EncodeStatus writes it out. Each result is compared byte for byte with kFullDocument, or
 * searched for fragments that pin a member between its neighbours. The ErrorStatus tests set HOME
 * through the HomeEnv fixture, which restores it afterwards, because home-folder redaction reads
 * HOME on each call. The last two tests isolate the rule that a peer's "fresh" accounting is
 * written as "stale" once more than three verify periods have passed since AcctObservedAt.
 */
#include "node/desktopnode/status/status_document.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>
#include <string>

#include "node/base/text.h"

namespace desktopnode {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Shared clock. It becomes updated_at in the full document, and peer observation times are set as
// offsets from it, so the elapsed seconds in each test are exact.
constexpr std::int64_t kNow = 1700000100;

Software software() { return Software{"velmo-desktop-node", "1.2.3", "abc123", "linux/amd64"}; }

// A document with every block, every list and every omitted member in both forms.
StatusParts fullParts() {
  StatusParts p;
  p.Software = software();
  p.PID = 4242;
  p.State = "running";
  p.StartedAt = 1700000000;
  p.Now = kNow;
  p.NodeID = "0x1111";
  p.IdentityCreated = true;
  p.IdentitySince = 1690000000;
  p.Network = NetView{"Devnet",   "velmo-devnet",
                      "dev",      "https://cp.example",
                      "degraded", "candidates: HTTP 503",
                      7,          1699990000,
                      1700086400, 1700000030,
                      1700000095, 4,
                      2,          {"exit.v1", "relay.v1"}};
  p.Admission = Admission{"admitted", 1700003600, 1700000090};
  // The counts become the node's capabilities list, in this order. Each entry gets network_nodes
  // from the count, serving false and reason NO_PUBLIC_ENDPOINT, while the node's own serving list
  // stays [].
  p.ProfileCounts = {{"exit.v1", 3}, {"relay.v1", 1}};
  p.Activity = {{1700000000, "node", "Loaded this computer's node identity 0x1111"},
                {1700000050, "network", "<a> & b\u2028 \xff"}};

  Contribution c;
  c.Role = "probe.v1";
  c.ProbeKeys = "k1:0xabc";
  // Join and Summary are ordered objects, so their keys come out in insertion order: schema,
  // admission, network. The null admission is written as null.
  c.Join = JsonBlock::object();
  c.Join["schema"] = "velmo-korvex/probe-join-status@1";
  c.Join["admission"] = nullptr;
  c.Join["network"] = {{"reachable", true}, {"checked_at", 5}};
  c.Summary = JsonBlock::object();
  c.Summary["schema"] = "velmo-korvex/probe-contribution@1";
  c.Summary["payout"] = {{"enabled", false}};
  c.Summary["items"] = JsonBlock::array();
  c.Receipts = {{"r-1", 2, 3, "0x2222", "relay.v1", "hello", "ok", 10, "k1", 1700000001}};
  // The round's error is empty, so last_round ends at "at" with no error key.
  c.LastRound = RoundView{3, 4, 4, 3, 1, 0, 0, 1700000060, ""};
  // The action's Error is empty and DoneAt is 0, so both error and done_at are left out of the
  // action block.
  c.Action = ActionView{"a1", "join", "running", "", 1700000055, 0};
  c.NextStepAt = 1700000160;
  p.Contribution = c;

  OwnerView o;
  o.State = "NOT_BOUND";
  o.Registry = "https://reg.example";
  o.BindingLink = "https://bind.example/x?a=1&b=2";
  o.Platform = "linux/amd64";
  o.Capabilities = {"probe.v1"};
  o.NodeStatus = "active";
  o.CheckedAt = 1700000080;
  // Error and VelmoID are empty and drop out. issued_at 1 and expires_at 2 are nonzero, so they
  // are kept even though they are small.
  o.Preview =
      BindPreviewView{"p1",  "ready", "", "b-1",       "0x1111", "linux/amd64", {"probe.v1"},
                      "dev", 1,       2,  "AB12-CD34", "",       1700000070};
  p.Owner = o;
  return p;
}

// 0xbbbb is inserted first, but the document lists 0x2222 first because peers are written sorted
// by node_id bytes ('2' < 'b').
PeerTable fullPeers() {
  PeerTable peers;
  Peer b;
  b.NodeID = "0xbbbb";
  b.Class = "relay";
  b.Endpoint = "https://b.example";
  b.AdmittedUntil = 1700009000;
  b.Descriptor = "unreachable";
  b.Clock = "unknown";
  b.Ready = "unreachable";
  b.Accounting = "fresh";
  // Observed 900 s before kNow, exactly 3 × 300, so "fresh" still holds and is written as "fresh".
  peers["0xbbbb"] = PeerState{b, kNow - 900};
  Peer a;
  a.NodeID = "0x2222";
  a.Class = "exit";
  a.Endpoint = "https://a.example:8443";
  a.Profiles = {"relay.v1", "exit.v1"};
  a.AdmittedUntil = 1700008000;
  a.Descriptor = "verified";
  // Hello is a std::map, so it is written exit.v1 before relay.v1, while Profiles keep their own
  // order, relay.v1 first.
  a.Hello = {{"relay.v1", "verified"}, {"exit.v1", "failed:timeout"}};
  a.Clock = "ok";
  a.Ready = "ready";
  a.Accounting = "fresh";
  a.AccountingAt = 1699999000;
  a.CheckedAt = 1700000040;
  a.RTTMillis = 87;
  // Observed 901 s ago, which is more than 900, so the document shows "stale" for this peer while
  // its stored record keeps "fresh".
  peers["0x2222"] = PeerState{a, kNow - 901};
  return peers;
}

// Written by hand from the document's key tables.
constexpr char kFullDocument[] = R"({
  "schema": "velmo-korvex/desktop-node-status@1",
  "software": {
    "name": "velmo-desktop-node",
    "version": "1.2.3",
    "commit": "abc123",
    "platform": "linux/amd64"
  },
  "pid": 4242,
  "state": "running",
  "started_at": 1700000000,
  "updated_at": 1700000100,
  "node": {
    "node_id": "0x1111",
    "model": "canonical-v2",
    "identity_created": true,
    "identity_since": 1690000000,
    "admission": {
      "state": "admitted",
      "admitted_until": 1700003600,
      "checked_at": 1700000090
    },
    "serving": [],
    "capabilities": [
      {
        "id": "exit.v1",
        "network_nodes": 3,
        "serving": false,
        "reason": "NO_PUBLIC_ENDPOINT"
      },
      {
        "id": "relay.v1",
        "network_nodes": 1,
        "serving": false,
        "reason": "NO_PUBLIC_ENDPOINT"
      }
    ],
    "provider": "",
    "leases_held": 0,
    "accounting": "none"
  },
  "network": {
    "name": "Devnet",
    "network": "velmo-devnet",
    "env": "dev",
    "control": "https://cp.example",
    "state": "degraded",
    "reason": "candidates: HTTP 503",
    "generation": 7,
    "issued_at": 1699990000,
    "expires_at": 1700086400,
    "last_ok_at": 1700000030,
    "last_attempt_at": 1700000095,
    "admitted_nodes": 4,
    "candidates": 2,
    "profiles": [
      "exit.v1",
      "relay.v1"
    ]
  },
  "peers": [
    {
      "node_id": "0x2222",
      "class": "exit",
      "endpoint": "https://a.example:8443",
      "profiles": [
        "relay.v1",
        "exit.v1"
      ],
      "admitted_until": 1700008000,
      "descriptor": "verified",
      "hello": {
        "exit.v1": "failed:timeout",
        "relay.v1": "verified"
      },
      "clock": "ok",
      "ready": "ready",
      "accounting": "stale",
      "accounting_issued_at": 1699999000,
      "checked_at": 1700000040,
      "rtt_ms": 87
    },
    {
      "node_id": "0xbbbb",
      "class": "relay",
      "endpoint": "https://b.example",
      "profiles": [],
      "admitted_until": 1700009000,
      "descriptor": "unreachable",
      "hello": {},
      "clock": "unknown",
      "ready": "unreachable",
      "accounting": "fresh"
    }
  ],
  "activity": [
    {
      "at": 1700000000,
      "kind": "node",
      "message": "Loaded this computer's node identity 0x1111"
    },
    {
      "at": 1700000050,
      "kind": "network",
      "message": "\u003ca\u003e \u0026 b\u2028 \ufffd"
    }
  ],
  "contribution": {
    "role": "probe.v1",
    "probe_keys": "k1:0xabc",
    "join": {
      "schema": "velmo-korvex/probe-join-status@1",
      "admission": null,
      "network": {
        "reachable": true,
        "checked_at": 5
      }
    },
    "contribution": {
      "schema": "velmo-korvex/probe-contribution@1",
      "payout": {
        "enabled": false
      },
      "items": []
    },
    "receipts": [
      {
        "receipt": "r-1",
        "seq": 2,
        "round": 3,
        "target": "0x2222",
        "profile": "relay.v1",
        "probe_type": "hello",
        "verdict": "ok",
        "work_units": 10,
        "key_id": "k1",
        "issued_at": 1700000001
      }
    ],
    "last_round": {
      "round": 3,
      "assigned": 4,
      "probed": 4,
      "accepted": 3,
      "pending": 1,
      "refused": 0,
      "skipped": 0,
      "at": 1700000060
    },
    "action": {
      "id": "a1",
      "action": "join",
      "state": "running",
      "at": 1700000055
    },
    "next_step_at": 1700000160
  },
  "owner": {
    "state": "NOT_BOUND",
    "registry": "https://reg.example",
    "binding_link": "https://bind.example/x?a=1\u0026b=2",
    "platform": "linux/amd64",
    "capabilities": [
      "probe.v1"
    ],
    "node_status": "active",
    "checked_at": 1700000080,
    "preview": {
      "id": "p1",
      "state": "ready",
      "binding": "b-1",
      "node": "0x1111",
      "platform": "linux/amd64",
      "capabilities": [
        "probe.v1"
      ],
      "env": "dev",
      "issued_at": 1,
      "expires_at": 2,
      "code": "AB12-CD34",
      "at": 1700000070
    }
  }
}
)";

TEST(StatusDocumentTest, FullDocumentKeyOrderAndOmissions) {
  const PeerTable peers = fullPeers();
  // The 300 s verify period sets the staleness limit at 900 s for both peers.
  const std::string got = EncodeStatus(BuildStatus(fullParts(), peers, seconds(300)));
  EXPECT_EQ(got, kFullDocument);
  // Building never changes the stored peer state.
  EXPECT_EQ(peers.at("0x2222").Record.Accounting, "fresh");
}

TEST(StatusDocumentTest, OmittedMembersAppearWhenSet) {
  StatusParts p = fullParts();
  p.Contribution->Discovered = DiscoveryView{1700000010, 1700003600};
  p.Contribution->LastRound->Error = "round: unreachable";
  p.Contribution->Action->Error = "failed";
  p.Contribution->Action->DoneAt = 1700000058;
  p.Owner->Reason = "NOT_CHECKED";
  p.Owner->Ownership = "CANONICAL_BOUND";
  p.Owner->Binding = "b-9";
  p.Owner->Action = ActionView{"a2", "bind", "done", "", 1700000090, 1700000091};
  p.Owner->Preview->Error = "refused";
  p.Owner->Preview->VelmoID = "velmo-1";
  // An empty peer table still yields "peers": [], which the last needle checks.
  const std::string got = EncodeStatus(BuildStatus(std::move(p), {}, seconds(300)));
  // Each needle includes the keys around the newly set member, so it fixes the member's position
  // as well as its presence.
  for (
      const char* want : {
          "    \"discovered\": {\n      \"at\": 1700000010,\n      \"admitted_until\": 1700003600\n"
          "    },\n    \"next_step_at\"",
          "      \"at\": 1700000060,\n      \"error\": \"round: unreachable\"\n    },",
          "      \"error\": \"failed\",\n      \"at\": 1700000055,\n      \"done_at\": "
          "1700000058\n",
          "    \"state\": \"NOT_BOUND\",\n    \"reason\": \"NOT_CHECKED\",\n",
          "    \"ownership\": \"CANONICAL_BOUND\",\n    \"node_status\": \"active\",\n"
          "    \"binding\": \"b-9\",\n",
          "    \"action\": {\n      \"id\": \"a2\",\n      \"action\": \"bind\",\n      \"state\": "
          "\"done\",\n      \"at\": 1700000090,\n      \"done_at\": 1700000091\n    },\n"
          "    \"preview\": {",
          "      \"state\": \"ready\",\n      \"error\": \"refused\",\n",
          "      \"code\": \"AB12-CD34\",\n      \"velmo_id\": \"velmo-1\",\n",
          "  \"peers\": [],\n",
      }) {
    EXPECT_NE(got.find(want), std::string::npos) << want;
  }
}

TEST(StatusDocumentTest, EscapesDecodeBack) {
  StatusParts p;
  p.State = "running";
  const std::string message = "a <b> & c \u2028\u2029 d \xe2\x80 \"q\" \\ \u00e9";
  p.Activity = {{1, "node", message}};
  const std::string got = EncodeStatus(BuildStatus(std::move(p), {}, seconds(300)));
  EXPECT_NE(got.find(R"("message": "a \u003cb\u003e \u0026 c \u2028\u2029 d \ufffd\ufffd )"
                     R"(\"q\" \\ )"
                     "\u00e9\""),
            std::string::npos)
      << got;
  const nlohmann::json parsed = nlohmann::json::parse(got);
  EXPECT_EQ(parsed["activity"][0]["message"],
            "a <b> & c \u2028\u2029 d \ufffd\ufffd \"q\" \\ \u00e9");
}

TEST(StatusDocumentTest, RunningDocumentWithoutRolesOrDirectory) {
  // A daemon without the contribution role that never reached the control plane.
  StatusParts p;
  p.Software = software();
  p.PID = 7;
  p.State = "starting";
  p.StartedAt = 10;
  p.Now = 11;
  p.NodeID = "0x1";
  p.Network.State = "connecting";
  p.Admission.State = "unknown";
  const std::string got = EncodeStatus(BuildStatus(std::move(p), {}, seconds(300)));
  // With no contribution or owner set and an empty Error, none of those three keys may appear
  // anywhere.
  EXPECT_EQ(got.find("\"contribution\""), std::string::npos);
  EXPECT_EQ(got.find("\"owner\""), std::string::npos);
  EXPECT_EQ(got.find("\"error\""), std::string::npos);
  EXPECT_NE(got.find("    \"serving\": [],\n    \"capabilities\": [],\n"), std::string::npos);
  EXPECT_NE(got.find("    \"generation\": 0,\n"), std::string::npos);
  // Empty profiles, peers and activity close the document. activity is the last key when both
  // optional blocks are absent.
  EXPECT_NE(got.find("    \"profiles\": []\n  },\n  \"peers\": [],\n  \"activity\": []\n}\n"),
            std::string::npos)
      << got;
}

TEST(StatusDocumentTest, EmptyBlocksAreObjectsAndLists) {
  StatusParts p;
  // Default-built blocks: Join and Summary start as empty objects, so they are written as {}, not
  // null. Receipts are [] and next_step_at is 0, and all of these are written anyway.
  p.Contribution = Contribution{};
  p.Owner = OwnerView{};
  const std::string got = EncodeStatus(BuildStatus(std::move(p), {}, seconds(300)));
  EXPECT_NE(got.find("    \"join\": {},\n    \"contribution\": {},\n    \"receipts\": [],\n"
                     "    \"next_step_at\": 0\n"),
            std::string::npos)
      << got;
  // platform and capabilities are written even when empty. As the last block, owner's closing
  // brace directly precedes the root's and the final newline.
  EXPECT_NE(got.find("    \"platform\": \"\",\n    \"capabilities\": []\n  }\n}\n"),
            std::string::npos)
      << got;
}

// Saves HOME before each test and puts it back, or unsets it if it was absent, because the tests
// change the process environment.
class HomeEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* home = std::getenv("HOME");
    had_home_ = home != nullptr;
    if (had_home_) old_home_ = home;
  }
  void TearDown() override {
    if (had_home_) {
      ::setenv("HOME", old_home_.c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }
  bool had_home_ = false;
  std::string old_home_;
};

using ErrorStatusTest = HomeEnv;

TEST_F(ErrorStatusTest, ErrorForm) {
  ::setenv("HOME", "/home/tester", 1);
  // The third argument becomes both started_at and updated_at. Node, network and admission keep
  // their defaults, except that admission state is "unknown" and network state is "connecting".
  const Status doc = ErrorStatus(software(), 99, 1700000000,
                                 base::Error::New("identity: open /home/tester/k.json: denied"));
  EXPECT_EQ(EncodeStatus(doc), R"({
  "schema": "velmo-korvex/desktop-node-status@1",
  "software": {
    "name": "velmo-desktop-node",
    "version": "1.2.3",
    "commit": "abc123",
    "platform": "linux/amd64"
  },
  "pid": 99,
  "state": "error",
  "error": "identity: open ~/k.json: denied",
  "started_at": 1700000000,
  "updated_at": 1700000000,
  "node": {
    "node_id": "",
    "model": "canonical-v2",
    "identity_created": false,
    "identity_since": 0,
    "admission": {
      "state": "unknown"
    },
    "serving": [],
    "capabilities": [],
    "provider": "",
    "leases_held": 0,
    "accounting": "none"
  },
  "network": {
    "name": "",
    "network": "",
    "env": "",
    "control": "",
    "state": "connecting",
    "generation": 0,
    "issued_at": 0,
    "expires_at": 0,
    "last_ok_at": 0,
    "last_attempt_at": 0,
    "admitted_nodes": 0,
    "candidates": 0,
    "profiles": []
  },
  "peers": [],
  "activity": []
}
)");
}

TEST_F(ErrorStatusTest, ErrorTextRedactedCleanedAndCut) {
  struct Case {
    const char* home;  // nullptr: unset
    std::string text;
    std::string want;
  };
  const std::string prefix = "open ~/.velmo/key.json: denied";
  // First case: redaction turns the 42-byte prefix into the 30-byte "open ~/.velmo/key.json:
  // denied" and the newline is dropped. The cut then leaves 170 'x', 200 bytes in all, so the cut
  // is measured on the redacted text.
  const Case cases[] = {
      // Home folder, a newline and 300 characters: "~", no newline, cut after 199 bytes.
      {"/home/tester", "open /home/tester/.velmo/key.json: denied\n" + std::string(300, 'x'),
       prefix + std::string(200 - prefix.size(), 'x')},
      {"/home/tester", "/home/tester and /home/tester/x", "~ and ~/x"},
      {"/", "/etc/x", "/etc/x"},  // a home folder of one character is not redacted
      {"", "/etc/x", "/etc/x"},
      {nullptr, "/home/tester/x", "/home/tester/x"},
      {"/home/tester", "tab\there", "tabhere"},
  };
  // Each case sets or unsets HOME just before ErrorStatus, so the redaction sees that case's
  // value.
  for (const Case& c : cases) {
    if (c.home == nullptr) {
      ::unsetenv("HOME");
    } else {
      ::setenv("HOME", c.home, 1);
    }
    const Status doc = ErrorStatus(software(), 1, 2, base::Error::New(c.text));
    EXPECT_EQ(doc.Error, c.want) << c.text;
  }
}

TEST_F(ErrorStatusTest, RunningErrorTextIsCleanedToo) {
  ::setenv("HOME", "/home/tester", 1);
  StatusParts p;
  p.Error = "write /home/tester/s.json:\nfailed";
  // BuildStatus applies the same redaction and control-character removal to a running document's
  // error.
  EXPECT_EQ(BuildStatus(std::move(p), {}, seconds(300)).Error, "write ~/s.json:failed");
}

TEST(PeerForStatusTest, FreshTurnsStaleAfterThreeVerifyPeriods) {
  struct Case {
    std::string word;
    std::int64_t elapsed;  // seconds since the accounting summary last verified
    base::Duration verify_every;
    std::string want;
  };
  // The rule: fresh becomes stale only when elapsed > 3 × verify_every. 300.5 s gives a limit of
  // 901.5 s, so 901 stays fresh and 902 turns stale; the fraction counts. A duration of max does
  // not overflow when tripled. Words other than "fresh" pass through unchanged.
  const Case cases[] = {
      {"fresh", 900, seconds(300), "fresh"},
      {"fresh", 901, seconds(300), "stale"},
      {"fresh", 0, seconds(300), "fresh"},
      {"fresh", -5, seconds(300), "fresh"},  // the clock went back
      {"fresh", 3000, seconds(1000), "fresh"},
      {"fresh", 3001, seconds(1000), "stale"},
      {"fresh", 901, milliseconds(300'500), "fresh"},  // 901.5 s
      {"fresh", 902, milliseconds(300'500), "stale"},
      {"fresh", 1'000'000'000'000, seconds(300), "stale"},
      {"fresh", 901, base::Duration::max(), "fresh"},  // no overflow
      {"invalid", 5000, seconds(300), "invalid"},
      {"unreachable", 5000, seconds(300), "unreachable"},
      {"stale", 5, seconds(300), "stale"},
  };
  for (const Case& c : cases) {
    Peer record;
    record.NodeID = "0x1";
    record.Accounting = c.word;
    // AcctObservedAt = kNow − elapsed. A negative elapsed puts the observation in the future,
    // which keeps "fresh".
    const PeerState state{record, kNow - c.elapsed};
    const Peer got = PeerForStatus(state, kNow, c.verify_every);
    EXPECT_EQ(got.Accounting, c.want) << c.word << " " << c.elapsed;
    EXPECT_EQ(got.NodeID, "0x1");
    // PeerForStatus returns a changed copy; the stored state keeps its original word.
    EXPECT_EQ(state.Record.Accounting, c.word);
  }
}

TEST(AccountingAsWrittenTest, FreshAccountingIsWrittenStaleAfterThreeVerifyPeriods) {
  PeerState s;
  s.Record.Accounting = "fresh";
  s.AcctObservedAt = kNow;
  const auto every = seconds(300);
  // Observed at kNow: 900 s later is still within 3 × 300, while 901 s is past the limit.
  EXPECT_EQ(accountingAsWritten(s, kNow + 900, every), "fresh");
  EXPECT_EQ(accountingAsWritten(s, kNow + 901, every), "stale");
  EXPECT_EQ(s.Record.Accounting, "fresh");
  s.Record.Accounting = "invalid";
  EXPECT_EQ(accountingAsWritten(s, kNow + 5000, every), "invalid");
}

}  // namespace
}  // namespace desktopnode
