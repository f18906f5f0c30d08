/*
 * Tests that NodeStatus::decode turns the daemon's JSON status text into a NodeStatus, and tests
 * two helpers, Peer::fullyVerified and Event::id. kFullDocument is a document with every key
 * present, and fullStatus spells out the same values by hand; EveryKeyReadsIntoItsProperty ties
 * the two together. Each Mutation case parses the baseline, changes or removes one value at a JSON
 * pointer, serialises it again and decodes it. The result is compared with fullStatus after the
 * case's expect function has made its one change. Other tests decode raw text: broken bytes, deep
 * nesting, a duplicate key, reversed key order and the smaller document written when a start
 * fails.
 */
#include "desktop/core/node_status.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>

namespace vk {
namespace {

using Json = nlohmann::json;
using Ordered = nlohmann::ordered_json;

// The node id used in the node block, the join and contribution snapshots and the owner preview,
// so fullStatus builds all four from one constant.
constexpr std::string_view kNode =
    "0x885adf9e89055fd37a956ba3d08d266e4f4306fb0613fbd1f2dbd46938d17846";

// A document of a running, contributing node with every optional key present, every
// number distinct (so two keys read into each other's property would show) and texts as
// the daemon escapes them.
constexpr std::string_view kFullDocument = R"json({
  "schema": "velmo-korvex/desktop-node-status@1",
  "software": {"name": "velmo-desktop-node", "version": "1.0.0", "commit": "c0ffee", "platform": "linux/amd64"},
  "pid": 4242,
  "state": "running",
  "error": "runtime: last write failed",
  "started_at": 1700000000,
  "updated_at": 1700000100,
  "node": {
    "node_id": "0x885adf9e89055fd37a956ba3d08d266e4f4306fb0613fbd1f2dbd46938d17846",
    "model": "canonical-v2",
    "identity_created": true,
    "identity_since": 1690000000,
    "admission": {"state": "candidate", "admitted_until": 1700086400, "checked_at": 1700000090},
    "serving": ["relay.v1"],
    "capabilities": [
      {"id": "probe.v1", "network_nodes": 3, "serving": false, "reason": "NO_PUBLIC_ENDPOINT"}
    ],
    "provider": "",
    "leases_held": 5,
    "accounting": "none"
  },
  "network": {
    "name": "Velmo Devnet",
    "network": "devnet",
    "env": "development",
    "control": "https://127.0.0.1:8443",
    "state": "degraded",
    "reason": "candidates: HTTP 503",
    "generation": 7,
    "issued_at": 1699990000,
    "expires_at": 1700090000,
    "last_ok_at": 1700000030,
    "last_attempt_at": 1700000095,
    "admitted_nodes": 4,
    "candidates": 6,
    "profiles": ["probe.v1", "relay.v1"]
  },
  "peers": [
    {
      "node_id": "0xaaaa",
      "class": "velmo_first_party",
      "endpoint": "https://relay-1.example:8443",
      "profiles": ["probe.v1", "relay.v1"],
      "admitted_until": 1702592000,
      "descriptor": "verified",
      "hello": {"probe.v1": "verified", "relay.v1": "failed:TIMEOUT"},
      "clock": "ok",
      "ready": "ready",
      "accounting": "fresh",
      "accounting_issued_at": 1699999900,
      "checked_at": 1700000010,
      "rtt_ms": 35
    },
    {
      "node_id": "0xbbbb",
      "class": "community",
      "endpoint": "https://relay-2.example:8443",
      "profiles": [],
      "admitted_until": 1702592001,
      "descriptor": "unreachable",
      "hello": {},
      "clock": "unknown",
      "ready": "unreachable",
      "accounting": "unreachable"
    }
  ],
  "activity": [
    {"at": 1700000001, "kind": "node", "message": "Loaded this computer\u0027s node identity"},
    {"at": 1700000002, "kind": "network", "message": "\u003ca\u003e \u0026 b\u2028 \ufffd"}
  ],
  "contribution": {
    "role": "probe.v1",
    "probe_keys": "cp-2026-ed:0xabc",
    "join": {
      "schema": "velmo-korvex/probe-join-status@1",
      "role": "probe.v1",
      "node_id": "0x885adf9e89055fd37a956ba3d08d266e4f4306fb0613fbd1f2dbd46938d17846",
      "state": "JOINED",
      "reason": "NO_ASSIGNMENT_THIS_ROUND",
      "intent": "joined",
      "admission": {"state": "ADMITTED", "reason": "-", "admitted_until": 1767830400, "renew_after": 1767744000, "generation": 8, "issued_at": 1767225610},
      "network": {"env": "development", "control": "https://127.0.0.1:8444", "reachable": true, "error": "", "checked_at": 1700000040},
      "public_endpoint_required": false,
      "payout_enabled": false,
      "updated_at": 1700000041
    },
    "contribution": {
      "schema": "velmo-korvex/probe-contribution@1",
      "role": "probe.v1",
      "node_id": "0x885adf9e89055fd37a956ba3d08d266e4f4306fb0613fbd1f2dbd46938d17846",
      "state": "JOINED",
      "round": 1234,
      "assignments": 2,
      "reported": 1,
      "receipts": {"verified": 11, "negative_corroborated": 12, "negative_uncorroborated": 13, "negative_contradicted": 14, "negative_voided": 15},
      "work_units": 16,
      "accounting": "control-plane-signed",
      "payout": {"enabled": false, "status": "DISABLED"},
      "network": {"env": "development", "control": "https://127.0.0.1:8444", "reachable": false, "error": "HTTP 503", "checked_at": 1700000042},
      "updated_at": 1700000043
    },
    "receipts": [
      {"receipt": "0xc556", "seq": 2, "round": 1233, "target": "0x06d9", "profile": "desktop-refusal-probe.v1", "probe_type": "hello", "verdict": "NEGATIVE_UNCORROBORATED", "work_units": 0, "key_id": "cp-2026-ed", "issued_at": 1700000044}
    ],
    "last_round": {"round": 1233, "assigned": 21, "probed": 22, "accepted": 23, "pending": 24, "refused": 25, "skipped": 26, "at": 1700000045, "error": "report: HTTP 503"},
    "action": {"id": "0123456789abcdef", "action": "join", "state": "done", "at": 1700000046, "done_at": 1700000047},
    "discovered": {"at": 1700000048, "admitted_until": 1767830401},
    "next_step_at": 1700000160
  },
  "owner": {
    "state": "NOT_BOUND",
    "reason": "OWNER_BINDING_REQUIRED",
    "registry": "https://127.0.0.1:8445",
    "binding_link": "https://127.0.0.1:8446/bind?node=0xaaaa\u0026platform=linux%2Famd64",
    "platform": "linux/amd64",
    "capabilities": ["probe.v1"],
    "ownership": "NONE",
    "node_status": "ACTIVE",
    "binding": "b-0",
    "checked_at": 1700000050,
    "action": {"id": "fedcba9876543210", "action": "bind", "state": "failed", "error": "registry: HTTP 409", "at": 1700000051},
    "preview": {
      "id": "00112233aabbccdd",
      "state": "ready",
      "error": "",
      "binding": "b-1",
      "node": "0x885adf9e89055fd37a956ba3d08d266e4f4306fb0613fbd1f2dbd46938d17846",
      "platform": "linux/amd64",
      "capabilities": ["probe.v1"],
      "env": "development",
      "issued_at": 1700000052,
      "expires_at": 1700000953,
      "code": "AB12-CD34",
      "velmo_id": "vid-1",
      "at": 1700000054
    }
  }
}
)json";

// What kFullDocument reads as, written out property by property.
NodeStatus fullStatus() {
  using C = NodeStatus::Contribution;
  // Most blocks below use positional brace lists, which fill members in declaration order; adding
  // or reordering a member in a NodeStatus struct shifts every later value in these lists.
  NodeStatus s;
  s.schema = "velmo-korvex/desktop-node-status@1";
  s.software = {"velmo-desktop-node", "1.0.0", "c0ffee", "linux/amd64"};
  s.pid = 4242;
  s.state = "running";
  s.error = "runtime: last write failed";
  s.startedAt = 1700000000;
  s.updatedAt = 1700000100;
  // Every number here differs from the others (3, 5, 1690000000, and so on), so a decoder that
  // read one key into another member's slot would fail the comparison.
  s.node = {std::string(kNode),
            "canonical-v2",
            true,
            1690000000,
            {"candidate", 1700086400, 1700000090},
            {"relay.v1"},
            {{"probe.v1", 3, false, "NO_PUBLIC_ENDPOINT"}},
            "",
            5,
            "none"};
  // The network block ends with its counts (4 admitted nodes, 6 candidates) and then the profile
  // list, and the order follows the struct's members, not the document's keys.
  s.network = {"Velmo Devnet",
               "devnet",
               "development",
               "https://127.0.0.1:8443",
               "degraded",
               "candidates: HTTP 503",
               7,
               1699990000,
               1700090000,
               1700000030,
               1700000095,
               4,
               6,
               {"probe.v1", "relay.v1"}};
  // The second peer's document entry has no accounting_issued_at, checked_at or rtt_ms keys, so
  // its last three members are nullopt, which shows that missing optional keys read as absent.
  s.peers = {{"0xaaaa",
              "velmo_first_party",
              "https://relay-1.example:8443",
              {"probe.v1", "relay.v1"},
              1702592000,
              "verified",
              {{"probe.v1", "verified"}, {"relay.v1", "failed:TIMEOUT"}},
              "ok",
              "ready",
              "fresh",
              1699999900,
              1700000010,
              35},
             {"0xbbbb",
              "community",
              "https://relay-2.example:8443",
              {},
              1702592001,
              "unreachable",
              {},
              "unknown",
              "unreachable",
              "unreachable",
              std::nullopt,
              std::nullopt,
              std::nullopt}};
  s.activity = {{1700000001, "node", "Loaded this computer's node identity"},
                {1700000002, "network", "<a> & b\u2028 \ufffd"}};
  C c;
  c.role = "probe.v1";
  c.probeKeys = "cp-2026-ed:0xabc";
  // The join snapshot nests its own admission and network records; the fourth through sixth values
  // are its state, reason and intent texts.
  c.join = {"velmo-korvex/probe-join-status@1",
            "probe.v1",
            std::string(kNode),
            "JOINED",
            "NO_ASSIGNMENT_THIS_ROUND",
            "joined",
            C::Admission{"ADMITTED", "-", 1767830400, 1767744000, 8, 1767225610},
            {"development", "https://127.0.0.1:8444", true, "", 1700000040},
            false,
            false,
            1700000041};
  // The receipt counts 11 to 15 follow the order verified, negative_corroborated,
  // negative_uncorroborated, negative_contradicted and negative_voided.
  c.contribution = {"velmo-korvex/probe-contribution@1",
                    "probe.v1",
                    std::string(kNode),
                    "JOINED",
                    1234,
                    2,
                    1,
                    {11, 12, 13, 14, 15},
                    16,
                    "control-plane-signed",
                    {false, "DISABLED"},
                    {"development", "https://127.0.0.1:8444", false, "HTTP 503", 1700000042},
                    1700000043};
  c.receipts = {{"0xc556", 2, 1233, "0x06d9", "desktop-refusal-probe.v1", "hello",
                 "NEGATIVE_UNCORROBORATED", 0, "cp-2026-ed", 1700000044}};
  // The round counters 21 to 26 are assigned, probed, accepted, pending, refused and skipped, in
  // that order, so a swapped pair of keys would show.
  c.lastRound = C::Round{1233, 21, 22, 23, 24, 25, 26, 1700000045, "report: HTTP 503"};
  // The document's contribution action has no error key, so the error slot is nullopt; the owner
  // action below has an error but no done_at.
  c.action = C::Action{"0123456789abcdef", "join", "done", std::nullopt, 1700000046, 1700000047};
  c.discovered = C::Discovery{1700000048, 1767830401};
  c.nextStepAt = 1700000160;
  s.contribution = c;
  NodeStatus::Owner o;
  o.state = "NOT_BOUND";
  o.reason = "OWNER_BINDING_REQUIRED";
  o.registry = "https://127.0.0.1:8445";
  o.bindingLink = "https://127.0.0.1:8446/bind?node=0xaaaa&platform=linux%2Famd64";
  o.platform = "linux/amd64";
  o.capabilities = {"probe.v1"};
  o.ownership = "NONE";
  o.nodeStatus = "ACTIVE";
  o.binding = "b-0";
  o.checkedAt = 1700000050;
  o.action = C::Action{"fedcba9876543210",   "bind",     "failed",
                       "registry: HTTP 409", 1700000051, std::nullopt};
  // The preview's capabilities member is an optional (PreviewCapabilitiesMissing resets it), so
  // the vector is named explicitly rather than left as a bare brace list.
  o.preview = NodeStatus::Owner::Preview{"00112233aabbccdd",
                                         "ready",
                                         "",
                                         "b-1",
                                         std::string(kNode),
                                         "linux/amd64",
                                         std::vector<std::string>{"probe.v1"},
                                         "development",
                                         1700000052,
                                         1700000953,
                                         "AB12-CD34",
                                         "vid-1",
                                         1700000054};
  s.owner = o;
  return s;
}

// nlohmann::json keeps object keys sorted, so dump() of this value writes keys in name order, not
// in kFullDocument's order; the mutation tests therefore decode reordered text.
Json fullJson() { return Json::parse(kFullDocument); }

TEST(NodeStatusDecode, EveryKeyReadsIntoItsProperty) {
  const std::optional<NodeStatus> got = NodeStatus::decode(kFullDocument);
  ASSERT_TRUE(got.has_value());
  const NodeStatus want = fullStatus();
  // Block by block first, so a failure names the block.
  EXPECT_EQ(got->software, want.software);
  EXPECT_EQ(got->node, want.node);
  EXPECT_EQ(got->network, want.network);
  EXPECT_EQ(got->peers, want.peers);
  EXPECT_EQ(got->activity, want.activity);
  EXPECT_EQ(got->contribution, want.contribution);
  EXPECT_EQ(got->owner, want.owner);
  // The final whole-value comparison also covers the top-level scalars (schema, pid, state, error
  // and the two times) that no block check above reaches.
  EXPECT_EQ(*got, want);
}

// One change to the full document: the value at `pointer` replaced, or the key removed
// (`value` empty); whether the document still decodes, and what then reads differently.
struct Mutation {
  // Used as the gtest case name and by PrintTo.
  const char* name;
  // A JSON pointer such as "/peers/0/rtt_ms", resolved against fullJson().
  const char* pointer;
  // nullopt means remove the key or array element; a Json holding null writes an explicit null,
  // which some cases treat differently from removal.
  std::optional<Json> value;
  bool decodes;
  // nullptr means the decoded status must equal fullStatus unchanged; OwnerActionDoneAtNull uses
  // that because fullStatus already leaves the owner action's done_at empty.
  std::function<void(NodeStatus&)> expect = nullptr;  // applied to fullStatus()
};
// Lets gtest print a failing parameter by its name instead of dumping the struct's bytes.
void PrintTo(const Mutation& m, std::ostream* os) { *os << m.name; }

// Builds the changed document. Assigning through a non-const json_pointer creates missing keys,
// which the UnknownKeys cases use to add new members such as "/future".
Json mutated(const Mutation& m) {
  Json doc = fullJson();
  const Json::json_pointer at(m.pointer);
  if (m.value) {
    doc[at] = *m.value;
  } else {
    // Removal goes through the parent: for "/peers/0/rtt_ms" the parent is "/peers/0" and back()
    // is "rtt_ms".
    Json& parent = doc[at.parent_pointer()];
    if (parent.is_array()) {
      // An array index arrives as text and is converted with stoul; erasing an element shifts the
      // later elements down.
      parent.erase(std::stoul(at.back()));
    } else {
      parent.erase(at.back());
    }
  }
  return doc;
}

const std::optional<Json> kRemoved = std::nullopt;
const Json kNull = nullptr;

class NodeStatusMutation : public ::testing::TestWithParam<Mutation> {};

TEST_P(NodeStatusMutation, DecodesOrNot) {
  const Mutation& m = GetParam();
  // The changed document is serialised again with dump(), so decode always receives text, as it
  // would from the daemon's file.
  const std::optional<NodeStatus> got = NodeStatus::decode(mutated(m).dump());
  if (!m.decodes) {
    EXPECT_FALSE(got.has_value());
    return;
  }
  ASSERT_TRUE(got.has_value());
  NodeStatus want = fullStatus();
  // The expect function records the single difference the mutation should cause, and the rest of
  // fullStatus must still match.
  if (m.expect) m.expect(want);
  EXPECT_EQ(*got, want);
}

// The root schema must equal the exact expected text: a different version, empty text, other
// letter case, a trailing blank, a number or a missing key each fail the whole document.
INSTANTIATE_TEST_SUITE_P(
    Schema, NodeStatusMutation,
    ::testing::Values(
        Mutation{"NextVersion", "/schema", Json("velmo-korvex/desktop-node-status@2"), false},
        Mutation{"Empty", "/schema", Json(""), false},
        Mutation{"OtherCase", "/schema", Json("Velmo-Korvex/desktop-node-status@1"), false},
        Mutation{"TrailingBlank", "/schema", Json("velmo-korvex/desktop-node-status@1 "), false},
        Mutation{"NotText", "/schema", Json(1), false},
        Mutation{"Missing", "/schema", kRemoved, false},
        // The join snapshot's own schema is the daemon's business; the app only reads it.
        Mutation{"JoinSchemaIsOnlyRead", "/contribution/join/schema", Json("x"), true,
                 [](NodeStatus& s) { s.contribution->join.schema = "x"; }}),
    [](const auto& info) { return std::string(info.param.name); });

// Optional members read a missing key or JSON null as absent, while an empty string is kept as
// present. An empty list gives an empty vector. Required members, whether lists, records, texts or
// times at any nesting depth, fail the whole document when missing or null.
INSTANTIATE_TEST_SUITE_P(
    Presence, NodeStatusMutation,
    ::testing::Values(
        // Optional: missing and null both read as absent; the empty text is present.
        Mutation{"ErrorMissing", "/error", kRemoved, true, [](NodeStatus& s) { s.error.reset(); }},
        Mutation{"ErrorNull", "/error", kNull, true, [](NodeStatus& s) { s.error.reset(); }},
        Mutation{"ErrorEmpty", "/error", Json(""), true, [](NodeStatus& s) { s.error = ""; }},
        Mutation{"RttMissing", "/peers/0/rtt_ms", kRemoved, true,
                 [](NodeStatus& s) { s.peers[0].rttMs.reset(); }},
        Mutation{"AdmittedUntilOfNodeMissing", "/node/admission/admitted_until", kRemoved, true,
                 [](NodeStatus& s) { s.node.admission.admittedUntil.reset(); }},
        Mutation{"NoContribution", "/contribution", kRemoved, true,
                 [](NodeStatus& s) { s.contribution.reset(); }},
        Mutation{"NoOwner", "/owner", kRemoved, true, [](NodeStatus& s) { s.owner.reset(); }},
        Mutation{"ContributionNull", "/contribution", kNull, true,
                 [](NodeStatus& s) { s.contribution.reset(); }},
        Mutation{"JoinAdmissionNull", "/contribution/join/admission", kNull, true,
                 [](NodeStatus& s) { s.contribution->join.admission.reset(); }},
        Mutation{"LastRoundMissing", "/contribution/last_round", kRemoved, true,
                 [](NodeStatus& s) { s.contribution->lastRound.reset(); }},
        Mutation{"LastRoundErrorMissing", "/contribution/last_round/error", kRemoved, true,
                 [](NodeStatus& s) { s.contribution->lastRound->error.reset(); }},
        Mutation{"OwnerActionDoneAtNull", "/owner/action/done_at", kNull, true, nullptr},
        Mutation{"PreviewCapabilitiesMissing", "/owner/preview/capabilities", kRemoved, true,
                 [](NodeStatus& s) { s.owner->preview->capabilities.reset(); }},
        Mutation{"PreviewMissing", "/owner/preview", kRemoved, true,
                 [](NodeStatus& s) { s.owner->preview.reset(); }},
        Mutation{"PeersEmpty", "/peers", Json::array(), true,
                 [](NodeStatus& s) { s.peers.clear(); }},
        // Required: missing or null fails the whole document, at every level.
        Mutation{"PeersNull", "/peers", kNull, false},
        Mutation{"PeersMissing", "/peers", kRemoved, false},
        Mutation{"ActivityNull", "/activity", kNull, false},
        Mutation{"ServingNull", "/node/serving", kNull, false},
        Mutation{"NodeCapabilitiesNull", "/node/capabilities", kNull, false},
        Mutation{"OwnerCapabilitiesNull", "/owner/capabilities", kNull, false},
        Mutation{"NetworkProfilesNull", "/network/profiles", kNull, false},
        Mutation{"PeerProfilesNull", "/peers/1/profiles", kNull, false},
        Mutation{"HelloNull", "/peers/0/hello", kNull, false},
        Mutation{"ReceiptsNull", "/contribution/receipts", kNull, false},
        Mutation{"JoinNull", "/contribution/join", kNull, false},
        Mutation{"SummaryNull", "/contribution/contribution", kNull, false},
        Mutation{"CommitMissing", "/software/commit", kRemoved, false},
        Mutation{"NodeAdmissionStateMissing", "/node/admission/state", kRemoved, false},
        Mutation{"JoinReasonMissing", "/contribution/join/reason", kRemoved, false},
        Mutation{"ReachErrorMissing", "/contribution/join/network/error", kRemoved, false},
        Mutation{"JoinAdmissionRenewAfterMissing", "/contribution/join/admission/renew_after",
                 kRemoved, false},
        Mutation{"PayoutStatusNull", "/contribution/contribution/payout/status", kNull, false},
        Mutation{"ReceiptKeyIdMissing", "/contribution/receipts/0/key_id", kRemoved, false},
        Mutation{"PreviewAtMissing", "/owner/preview/at", kRemoved, false},
        Mutation{"ActionAtMissing", "/contribution/action/at", kRemoved, false},
        Mutation{"OwnerPlatformMissing", "/owner/platform", kRemoved, false},
        Mutation{"EventMessageNull", "/activity/1/message", kNull, false},
        Mutation{"NextStepAtMissing", "/contribution/next_step_at", kRemoved, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Types are strict. Integers must be JSON integers within int64, so INT64_MIN and INT64_MAX pass,
// but INT64_MAX+1, 2^64, text, booleans, 7.0 and 7e0 fail. Booleans must be true or false, not 0,
// 1 or "true". hello must be an object whose values are all texts.
INSTANTIATE_TEST_SUITE_P(
    Kinds, NodeStatusMutation,
    ::testing::Values(
        Mutation{"IntegerAsText", "/contribution/next_step_at", Json("1700000160"), false},
        Mutation{"PidAsText", "/pid", Json("4242"), false},
        Mutation{"BoolAsZero", "/node/identity_created", Json(0), false},
        Mutation{"BoolAsOne", "/node/identity_created", Json(1), false},
        Mutation{"HelloEmpty", "/peers/0/hello", Json::object(), true,
                 [](NodeStatus& s) { s.peers[0].hello.clear(); }},
        Mutation{"BoolOfJoinAsOne", "/contribution/join/payout_enabled", Json(1), false},
        Mutation{"BoolAsText", "/contribution/join/network/reachable", Json("true"), false},
        Mutation{"IntegerAsBool", "/network/generation", Json(true), false},
        Mutation{"IntegerWithFraction", "/network/generation", Json(7.0), false},
        Mutation{"IntegerWithExponent", "/network/generation", Json::parse("7e0"), false},
        Mutation{"LargestInteger", "/network/generation", Json(INT64_MAX), true,
                 [](NodeStatus& s) { s.network.generation = INT64_MAX; }},
        Mutation{"SmallestInteger", "/network/generation", Json(INT64_MIN), true,
                 [](NodeStatus& s) { s.network.generation = INT64_MIN; }},
        Mutation{"BeyondSigned", "/network/generation",
                 Json(static_cast<std::uint64_t>(INT64_MAX) + 1), false},
        Mutation{"BeyondUnsigned", "/network/generation", Json::parse("18446744073709551616"),
                 false},
        Mutation{"TextAsNumber", "/state", Json(1), false},
        Mutation{"TextAsList", "/state", Json::array({"running"}), false},
        Mutation{"ListAsObject", "/peers", Json::object(), false},
        Mutation{"RecordAsList", "/node", Json::array(), false},
        Mutation{"RecordAsText", "/software", Json("velmo-desktop-node"), false},
        Mutation{"ListElementNotARecord", "/activity/0", Json("started"), false},
        Mutation{"ListElementNotText", "/node/serving/0", Json(1), false},
        Mutation{"PreviewCapabilityNotText", "/owner/preview/capabilities/0", Json(1), false},
        Mutation{"HelloValueNotText", "/peers/0/hello/relay.v1", Json(false), false},
        Mutation{"HelloAsList", "/peers/0/hello", Json::array({"verified"}), false},
        // Optional keys that are present must still have their kind.
        Mutation{"OptionalOfWrongKind", "/peers/0/rtt_ms", Json("35"), false},
        Mutation{"OptionalRecordOfWrongKind", "/owner", Json("NOT_BOUND"), false},
        Mutation{"OptionalRecordAsList", "/contribution/last_round", Json::array(), false}),
    [](const auto& info) { return std::string(info.param.name); });

// Keys the decoder does not know are skipped at every level, whatever they hold (nested arrays,
// null, a fraction), so each case expects exactly fullStatus.
INSTANTIATE_TEST_SUITE_P(
    UnknownKeys, NodeStatusMutation,
    ::testing::Values(Mutation{"AtTheRoot", "/future", Json(1), true},
                      Mutation{"ObjectInsideNode", "/node/relay",
                               Json{{"leases", Json::array({1, 2})}, {"x", nullptr}}, true},
                      Mutation{"InAPeer", "/peers/1/region", Json("eu"), true},
                      Mutation{"InTheJoinAdmission", "/contribution/join/admission/note", Json("x"),
                               true},
                      Mutation{"InThePreview", "/owner/preview/expires_in", Json(3.5), true},
                      Mutation{"NullAtTheRoot", "/retired", kNull, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The whole document as bytes: what is not a complete JSON object of the schema.
TEST(NodeStatusDecode, BytesThatAreNoDocument) {
  // Each case must fail as a whole, because JSON has no comments, allows no second value and
  // requires valid UTF-8, and because the root must be an object carrying the schema.
  const std::string full(kFullDocument);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty file", ""},
      {"blanks", " \n"},
      {"cut short in a text", full.substr(0, full.size() / 2)},
      {"cut before the last brace", full.substr(0, full.rfind('}'))},
      {"two documents", full + full},
      {"trailing garbage", full + "x"},
      {"null", "null"},
      {"a list", "[" + full + "]"},
      {"a text", "\"velmo-korvex/desktop-node-status@1\""},
      {"invalid UTF-8 in a text", std::string(R"({"schema": ")") + "\xff\"}"},
      {"a comment", "// status\n" + full},
  };
  // The case name goes into the failure message, since one loop covers all the cases.
  for (const auto& c : cases) {
    EXPECT_FALSE(NodeStatus::decode(c.bytes).has_value()) << c.name;
  }
  // Blanks around the document are JSON's own.
  EXPECT_TRUE(NodeStatus::decode("\n  " + full + "\n\n").has_value());
}

// A file of nested brackets neither recurses without bound nor builds a huge tree: it is
// refused, also when it is a complete document; shallow nesting under an unknown key is
// still ignored.
TEST(NodeStatusDecode, HostileNestingIsRefused) {
  // A million brackets is far deeper than any real status document; both the unclosed and the
  // balanced forms are expected to be refused, not parsed.
  constexpr std::size_t kDeep = 1'000'000;
  const std::string open(kDeep, '[');
  EXPECT_FALSE(NodeStatus::decode(open).has_value());
  EXPECT_FALSE(NodeStatus::decode(open + std::string(kDeep, ']')).has_value());

  // Puts an "extra" key of nested empty arrays before the root's closing brace; depth 2 appends `,
  // "extra": [[]]}` followed by a newline. The substring drops the original closing brace and the
  // newline after it.
  auto withExtra = [](std::size_t depth) {
    std::string full(kFullDocument);
    const std::size_t end = full.rfind('}');
    return full.substr(0, end) + ", \"extra\": " + std::string(depth, '[') +
           std::string(depth, ']') + "}\n";
  };
  // Forty levels under an unknown key are accepted and ignored, so the result equals fullStatus,
  // while a million levels in the same place is refused.
  EXPECT_EQ(NodeStatus::decode(withExtra(40)), fullStatus());
  EXPECT_FALSE(NodeStatus::decode(withExtra(kDeep)).has_value());
  // Brackets inside texts are not nesting, escaped quotes included.
  Json doc = fullJson();
  // The message starts with a quote and a bracket, then 1000 brackets, then a backslash and a
  // quote. dump() escapes the quotes and the backslash, so any depth check must skip string
  // contents, escaped quotes included, and not count these brackets.
  doc["activity"][0]["message"] = "\"[" + std::string(1000, '[') + "\\\"";
  NodeStatus want = fullStatus();
  // The expected message is copied from the JSON value, so it matches the unescaped text decode
  // should return.
  want.activity[0].message = doc["activity"][0]["message"];
  EXPECT_EQ(NodeStatus::decode(doc.dump()), want);
}

// The daemon never writes a key twice; when one is, its later value counts, as for any
// JSON reader that keeps the last member.
TEST(NodeStatusDecode, AKeyGivenTwiceKeepsItsLaterValue) {
  // The raw text is edited because a parsed json object cannot hold two equal keys. The last '}'
  // closes the root, so the second "state" comes after the first, and its value "stopped" is
  // expected to win.
  std::string doc(kFullDocument);
  doc.insert(doc.rfind('}'), R"(, "state": "stopped")");
  NodeStatus want = fullStatus();
  want.state = "stopped";
  EXPECT_EQ(NodeStatus::decode(doc), want);
}

// `ordered` with the keys of every object in reverse order of their names.
Ordered reversedKeys(const Json& v) {
  // The input's keys are already sorted by name, so walking them backwards yields descending
  // order, and ordered_json keeps that insertion order when dumped.
  if (v.is_object()) {
    Ordered out = Ordered::object();
    for (auto it = v.crbegin(); it != v.crend(); ++it) out[it.key()] = reversedKeys(*it);
    return out;
  }
  if (v.is_array()) {
    Ordered out = Ordered::array();
    // Array elements keep their order; only object keys are reversed.
    for (const Json& e : v) out.push_back(reversedKeys(e));
    return out;
  }
  return Ordered(v);
}

TEST(NodeStatusDecode, KeyOrderDoesNotMatterListOrderDoes) {
  const Json doc = fullJson();
  const std::string reversed = reversedKeys(doc).dump();
  // Guards against an empty check: the reversed text must really differ from the sorted text
  // before both decodes are compared.
  ASSERT_NE(reversed, doc.dump());
  EXPECT_EQ(NodeStatus::decode(reversed), NodeStatus::decode(doc.dump()));

  Json swapped = doc;
  // Swapping the two peers must give a different status, and swapping them back in the decoded
  // result must restore equality, so decode keeps list order rather than sorting it.
  std::swap(swapped["peers"][0], swapped["peers"][1]);
  const std::optional<NodeStatus> a = NodeStatus::decode(doc.dump());
  const std::optional<NodeStatus> b = NodeStatus::decode(swapped.dump());
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  NodeStatus c = *b;
  std::swap(c.peers[0], c.peers[1]);
  EXPECT_EQ(*a, c);
}

// What a daemon writes when its start fails: state "error", its text, empty lists and no
// role blocks.
TEST(NodeStatusDecode, ErrorDocumentOfAFailedStart) {
  // Admission carries only its state, network has no reason, and the contribution and owner keys
  // are absent, so those members must decode as nullopt.
  constexpr std::string_view kErrorDocument = R"json({
  "schema": "velmo-korvex/desktop-node-status@1",
  "software": {"name": "velmo-desktop-node", "version": "1.0.0", "commit": "c0ffee", "platform": "linux/amd64"},
  "pid": 77,
  "state": "error",
  "error": "network preset: open ~/missing.json: no such file or directory",
  "started_at": 1700000000,
  "updated_at": 1700000000,
  "node": {"node_id": "", "model": "canonical-v2", "identity_created": false, "identity_since": 0,
           "admission": {"state": "unknown"}, "serving": [], "capabilities": [], "provider": "",
           "leases_held": 0, "accounting": "none"},
  "network": {"name": "", "network": "", "env": "", "control": "", "state": "connecting",
              "generation": 0, "issued_at": 0, "expires_at": 0, "last_ok_at": 0,
              "last_attempt_at": 0, "admitted_nodes": 0, "candidates": 0, "profiles": []},
  "peers": [],
  "activity": []
}
)json";
  const std::optional<NodeStatus> s = NodeStatus::decode(kErrorDocument);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->state, "error");
  EXPECT_EQ(s->error, "network preset: open ~/missing.json: no such file or directory");
  EXPECT_EQ(s->node.nodeId, "");
  // Only the state is given, so both optional admission times stay nullopt.
  EXPECT_EQ(s->node.admission, (NodeStatus::Admission{"unknown", std::nullopt, std::nullopt}));
  EXPECT_EQ(s->network.state, "connecting");
  EXPECT_FALSE(s->network.reason.has_value());
  EXPECT_TRUE(s->peers.empty());
  EXPECT_TRUE(s->activity.empty());
  EXPECT_FALSE(s->contribution.has_value());
  EXPECT_FALSE(s->owner.has_value());
}

// The cases expect true only when descriptor is "verified", ready is "ready" and hello is
// non-empty with every value exactly "verified". Letter case counts, and a single failed hello
// makes the result false.
TEST(NodeStatusPeer, FullyVerified) {
  const struct {
    const char* name;
    const char* descriptor;
    const char* ready;
    std::map<std::string, std::string> hello;
    bool verified;
  } cases[] = {
      {"all verified", "verified", "ready", {{"a", "verified"}, {"b", "verified"}}, true},
      {"one hello", "verified", "ready", {{"a", "verified"}}, true},
      {"no hello", "verified", "ready", {}, false},
      {"one hello failed",
       "verified",
       "ready",
       {{"a", "verified"}, {"b", "failed:TIMEOUT"}},
       false},
      {"hello in other case", "verified", "ready", {{"a", "Verified"}}, false},
      {"descriptor mismatch", "mismatch", "ready", {{"a", "verified"}}, false},
      {"not ready", "verified", "not_ready", {{"a", "verified"}}, false},
  };
  for (const auto& c : cases) {
    // A default Peer with only these three members set, so the cases show that the other members
    // play no part in the result.
    NodeStatus::Peer p;
    p.descriptor = c.descriptor;
    p.ready = c.ready;
    p.hello = c.hello;
    EXPECT_EQ(p.fullyVerified(), c.verified) << c.name;
  }
}

// The id is the time in decimal, the kind and the message joined by '|'. A negative time keeps its
// sign, empty parts leave adjacent separators ("-5||"), and non-ASCII text such as the ellipsis
// passes through unchanged.
TEST(NodeStatusEvent, IdJoinsTimeKindAndMessage) {
  EXPECT_EQ((NodeStatus::Event{1700000001, "peer", "Verified 0x1234…abcd"}.id()),
            "1700000001|peer|Verified 0x1234…abcd");
  EXPECT_EQ((NodeStatus::Event{-5, "", ""}.id()), "-5||");
}

}  // namespace
}  // namespace vk
