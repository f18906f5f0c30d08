/*
 * Decodes the daemon's status document from raw bytes into the NodeStatus tree in three gates.
 * First comes a bracket-depth prescan, then a non-throwing nlohmann parse, then a recursive
 * descent of overloaded read functions, one per record, with the schema compared last. The record
 * readers chain required and optional over the member helper, so absent and null keys are treated
 * alike. Any value of the wrong kind fails the whole document. On failure nothing is reported and
 * decode returns no value.
 */
#include "desktop/core/node_status.h"

#include <limits>
#include <nlohmann/json.hpp>

namespace vk {
namespace {

using Json = nlohmann::json;

// The document is at most five levels deep; anything much deeper is not a status document,
// and refusing it before parsing keeps a hostile file from costing a tree of a million
// nodes.
constexpr int kMaxDepth = 64;

// Whether the brackets of `bytes` nest deeper than kMaxDepth. Only needs to be right for
// valid JSON: for anything else the parser refuses the bytes anyway.
bool nestsTooDeep(std::string_view bytes) {
  // Counts open brackets outside strings. For example, {"a":"[["} reaches depth 1, not 3, because
  // the brackets inside the string are skipped.
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (inString) {
      // A backslash skips the next byte, so an escaped quote does not end the string.
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      // Stops at the first bracket that opens level 65, without scanning the rest.
      if (++depth > kMaxDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

// Every reader below returns false when the value is not of the listed kind; the caller
// then gives up on the whole document.
bool read(const Json& v, std::string& out);
// Declared ahead so that required, optional and the vector template can call any reader before its
// definition, since records nest in one another.
bool read(const Json& v, std::int64_t& out);
bool read(const Json& v, bool& out);
bool read(const Json& v, std::map<std::string, std::string>& out);
template <typename T>
bool read(const Json& v, std::vector<T>& out);
bool read(const Json& v, NodeStatus::Software& out);
bool read(const Json& v, NodeStatus::Admission& out);
bool read(const Json& v, NodeStatus::Capability& out);
bool read(const Json& v, NodeStatus::Node& out);
bool read(const Json& v, NodeStatus::Network& out);
bool read(const Json& v, NodeStatus::Peer& out);
bool read(const Json& v, NodeStatus::Event& out);
bool read(const Json& v, NodeStatus::Contribution::Admission& out);
bool read(const Json& v, NodeStatus::Contribution::Reach& out);
bool read(const Json& v, NodeStatus::Contribution::Join& out);
bool read(const Json& v, NodeStatus::Contribution::Counts& out);
bool read(const Json& v, NodeStatus::Contribution::Payout& out);
bool read(const Json& v, NodeStatus::Contribution::Work& out);
bool read(const Json& v, NodeStatus::Contribution::Receipt& out);
bool read(const Json& v, NodeStatus::Contribution::Round& out);
bool read(const Json& v, NodeStatus::Contribution::Action& out);
bool read(const Json& v, NodeStatus::Contribution::Discovery& out);
bool read(const Json& v, NodeStatus::Contribution& out);
bool read(const Json& v, NodeStatus::Owner::Preview& out);
bool read(const Json& v, NodeStatus::Owner& out);

// The value under `key`, or null when the key is missing or holds null: both mean absent.
const Json* member(const Json& object, const char* key) {
  // Each record reader checks is_object() before its first required or optional call, so member
  // only ever searches an object.
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

template <typename T>
bool required(const Json& object, const char* key, T& out) {
  // Returns false both for an absent key and for a present value of the wrong kind; in the latter
  // case out may already be partly written.
  const Json* v = member(object, key);
  return v != nullptr && read(*v, out);
}

template <typename T>
bool optional(const Json& object, const char* key, std::optional<T>& out) {
  // An absent key clears any old value and counts as success. A present value of the wrong kind
  // still fails and does not fall back to absent.
  const Json* v = member(object, key);
  if (v == nullptr) {
    out.reset();
    return true;
  }
  // Emplaced from a value: the nested records are not default-constructible in the eyes of
  // std::optional, whose trait was settled while NodeStatus was still incomplete.
  return read(*v, out.emplace(T{}));
}

bool read(const Json& v, std::string& out) {
  // Accepts only JSON strings, so a number such as 5 is not turned into "5".
  if (!v.is_string()) return false;
  out = v.get_ref<const std::string&>();
  return true;
}

// Only integers as the daemon writes them: 5.0 and 5e0 are floats to the parser and are
// refused, and so is an unsigned value beyond the signed range.
bool read(const Json& v, std::int64_t& out) {
  // nlohmann marks non-negative integers as unsigned, so they come through here. For example,
  // 9223372036854775807 is kept, and one more is refused.
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    out = static_cast<std::int64_t>(u);
    return true;
  }
  // Only negative integers remain acceptable here; floats, strings and booleans fail.
  if (!v.is_number_integer()) return false;
  out = v.get<std::int64_t>();
  return true;
}

bool read(const Json& v, bool& out) {
  if (!v.is_boolean()) return false;
  out = v.get<bool>();
  return true;
}

bool read(const Json& v, std::map<std::string, std::string>& out) {
  // Cleared first so a reused map holds only this object's pairs. A single non-string value fails
  // the whole map.
  if (!v.is_object()) return false;
  out.clear();
  for (const auto& [key, value] : v.items()) {
    if (!value.is_string()) return false;
    out.emplace(key, value.get_ref<const std::string&>());
  }
  return true;
}

template <typename T>
bool read(const Json& v, std::vector<T>& out) {
  // Each element is default-built by emplace_back and then filled. On a failed element the partial
  // vector stays as it is, and decode then drops the whole status.
  if (!v.is_array()) return false;
  out.clear();
  out.reserve(v.size());
  for (const Json& element : v) {
    if (!read(element, out.emplace_back())) return false;
  }
  return true;
}

// Each record reader is one && chain that stops at the first missing or mistyped key. Every key it
// names must be present, except those read through optional.
bool read(const Json& v, NodeStatus::Software& out) {
  return v.is_object() && required(v, "name", out.name) && required(v, "version", out.version) &&
         required(v, "commit", out.commit) && required(v, "platform", out.platform);
}

// Only state is required; admitted_until and checked_at may be absent.
bool read(const Json& v, NodeStatus::Admission& out) {
  return v.is_object() && required(v, "state", out.state) &&
         optional(v, "admitted_until", out.admittedUntil) &&
         optional(v, "checked_at", out.checkedAt);
}

bool read(const Json& v, NodeStatus::Capability& out) {
  return v.is_object() && required(v, "id", out.id) &&
         required(v, "network_nodes", out.networkNodes) && required(v, "serving", out.serving) &&
         optional(v, "reason", out.reason);
}

bool read(const Json& v, NodeStatus::Node& out) {
  return v.is_object() && required(v, "node_id", out.nodeId) && required(v, "model", out.model) &&
         required(v, "identity_created", out.identityCreated) &&
         required(v, "identity_since", out.identitySince) &&
         required(v, "admission", out.admission) && required(v, "serving", out.serving) &&
         required(v, "capabilities", out.capabilities) && required(v, "provider", out.provider) &&
         required(v, "leases_held", out.leasesHeld) && required(v, "accounting", out.accounting);
}

// state is kept as the daemon's word; the network card maps any word it does not know to its
// catch-all row.
bool read(const Json& v, NodeStatus::Network& out) {
  return v.is_object() && required(v, "name", out.name) && required(v, "network", out.network) &&
         required(v, "env", out.env) && required(v, "control", out.control) &&
         required(v, "state", out.state) && optional(v, "reason", out.reason) &&
         required(v, "generation", out.generation) && required(v, "issued_at", out.issuedAt) &&
         required(v, "expires_at", out.expiresAt) && required(v, "last_ok_at", out.lastOkAt) &&
         required(v, "last_attempt_at", out.lastAttemptAt) &&
         required(v, "admitted_nodes", out.admittedNodes) &&
         required(v, "candidates", out.candidates) && required(v, "profiles", out.profiles);
}

// The JSON key class lands in klass. hello must be an object whose values are all strings.
bool read(const Json& v, NodeStatus::Peer& out) {
  return v.is_object() && required(v, "node_id", out.nodeId) && required(v, "class", out.klass) &&
         required(v, "endpoint", out.endpoint) && required(v, "profiles", out.profiles) &&
         required(v, "admitted_until", out.admittedUntil) &&
         required(v, "descriptor", out.descriptor) && required(v, "hello", out.hello) &&
         required(v, "clock", out.clock) && required(v, "ready", out.ready) &&
         required(v, "accounting", out.accounting) &&
         optional(v, "accounting_issued_at", out.accountingIssuedAt) &&
         optional(v, "checked_at", out.checkedAt) && optional(v, "rtt_ms", out.rttMs);
}

bool read(const Json& v, NodeStatus::Event& out) {
  return v.is_object() && required(v, "at", out.at) && required(v, "kind", out.kind) &&
         required(v, "message", out.message);
}

// Unlike the directory's Admission, every field of the probe role's admission is required.
bool read(const Json& v, NodeStatus::Contribution::Admission& out) {
  return v.is_object() && required(v, "state", out.state) && required(v, "reason", out.reason) &&
         required(v, "admitted_until", out.admittedUntil) &&
         required(v, "renew_after", out.renewAfter) && required(v, "generation", out.generation) &&
         required(v, "issued_at", out.issuedAt);
}

bool read(const Json& v, NodeStatus::Contribution::Reach& out) {
  return v.is_object() && required(v, "env", out.env) && required(v, "control", out.control) &&
         required(v, "reachable", out.reachable) && required(v, "error", out.error) &&
         required(v, "checked_at", out.checkedAt);
}

// admission is the only optional key of the join snapshot. The nested network is a full Reach with
// all five keys required.
bool read(const Json& v, NodeStatus::Contribution::Join& out) {
  return v.is_object() && required(v, "schema", out.schema) && required(v, "role", out.role) &&
         required(v, "node_id", out.nodeId) && required(v, "state", out.state) &&
         required(v, "reason", out.reason) && required(v, "intent", out.intent) &&
         optional(v, "admission", out.admission) && required(v, "network", out.network) &&
         required(v, "public_endpoint_required", out.publicEndpointRequired) &&
         required(v, "payout_enabled", out.payoutEnabled) &&
         required(v, "updated_at", out.updatedAt);
}

bool read(const Json& v, NodeStatus::Contribution::Counts& out) {
  return v.is_object() && required(v, "verified", out.verified) &&
         required(v, "negative_corroborated", out.negativeCorroborated) &&
         required(v, "negative_uncorroborated", out.negativeUncorroborated) &&
         required(v, "negative_contradicted", out.negativeContradicted) &&
         required(v, "negative_voided", out.negativeVoided);
}

bool read(const Json& v, NodeStatus::Contribution::Payout& out) {
  return v.is_object() && required(v, "enabled", out.enabled) && required(v, "status", out.status);
}

// receipts here is the Counts record, not the receipt list; payout and network are nested records.
bool read(const Json& v, NodeStatus::Contribution::Work& out) {
  return v.is_object() && required(v, "schema", out.schema) && required(v, "role", out.role) &&
         required(v, "node_id", out.nodeId) && required(v, "state", out.state) &&
         required(v, "round", out.round) && required(v, "assignments", out.assignments) &&
         required(v, "reported", out.reported) && required(v, "receipts", out.receipts) &&
         required(v, "work_units", out.workUnits) && required(v, "accounting", out.accounting) &&
         required(v, "payout", out.payout) && required(v, "network", out.network) &&
         required(v, "updated_at", out.updatedAt);
}

bool read(const Json& v, NodeStatus::Contribution::Receipt& out) {
  return v.is_object() && required(v, "receipt", out.receipt) && required(v, "seq", out.seq) &&
         required(v, "round", out.round) && required(v, "target", out.target) &&
         required(v, "profile", out.profile) && required(v, "probe_type", out.probeType) &&
         required(v, "verdict", out.verdict) && required(v, "work_units", out.workUnits) &&
         required(v, "key_id", out.keyId) && required(v, "issued_at", out.issuedAt);
}

// error is the round's only optional field.
bool read(const Json& v, NodeStatus::Contribution::Round& out) {
  return v.is_object() && required(v, "round", out.round) &&
         required(v, "assigned", out.assigned) && required(v, "probed", out.probed) &&
         required(v, "accepted", out.accepted) && required(v, "pending", out.pending) &&
         required(v, "refused", out.refused) && required(v, "skipped", out.skipped) &&
         required(v, "at", out.at) && optional(v, "error", out.error);
}

bool read(const Json& v, NodeStatus::Contribution::Action& out) {
  return v.is_object() && required(v, "id", out.id) && required(v, "action", out.action) &&
         required(v, "state", out.state) && optional(v, "error", out.error) &&
         required(v, "at", out.at) && optional(v, "done_at", out.doneAt);
}

bool read(const Json& v, NodeStatus::Contribution::Discovery& out) {
  return v.is_object() && required(v, "at", out.at) &&
         required(v, "admitted_until", out.admittedUntil);
}

// receipts is a list of Receipt records and fails on any bad element. last_round, action and
// discovered may be absent.
bool read(const Json& v, NodeStatus::Contribution& out) {
  return v.is_object() && required(v, "role", out.role) &&
         required(v, "probe_keys", out.probeKeys) && required(v, "join", out.join) &&
         required(v, "contribution", out.contribution) && required(v, "receipts", out.receipts) &&
         optional(v, "last_round", out.lastRound) && optional(v, "action", out.action) &&
         optional(v, "discovered", out.discovered) && required(v, "next_step_at", out.nextStepAt);
}

// Only id, state and at are required. capabilities, when present, must be a list of strings.
bool read(const Json& v, NodeStatus::Owner::Preview& out) {
  return v.is_object() && required(v, "id", out.id) && required(v, "state", out.state) &&
         optional(v, "error", out.error) && optional(v, "binding", out.binding) &&
         optional(v, "node", out.node) && optional(v, "platform", out.platform) &&
         optional(v, "capabilities", out.capabilities) && optional(v, "env", out.env) &&
         optional(v, "issued_at", out.issuedAt) && optional(v, "expires_at", out.expiresAt) &&
         optional(v, "code", out.code) && optional(v, "velmo_id", out.velmoID) &&
         required(v, "at", out.at);
}

// action reuses the Contribution::Action reader.
bool read(const Json& v, NodeStatus::Owner& out) {
  return v.is_object() && required(v, "state", out.state) && optional(v, "reason", out.reason) &&
         optional(v, "registry", out.registry) && optional(v, "binding_link", out.bindingLink) &&
         required(v, "platform", out.platform) && required(v, "capabilities", out.capabilities) &&
         optional(v, "ownership", out.ownership) && optional(v, "node_status", out.nodeStatus) &&
         optional(v, "binding", out.binding) && optional(v, "checked_at", out.checkedAt) &&
         optional(v, "action", out.action) && optional(v, "preview", out.preview);
}

// schema is only read as a string here; its value is checked in decode after the whole tree is
// read.
bool read(const Json& v, NodeStatus& out) {
  return v.is_object() && required(v, "schema", out.schema) &&
         required(v, "software", out.software) && required(v, "pid", out.pid) &&
         required(v, "state", out.state) && optional(v, "error", out.error) &&
         required(v, "started_at", out.startedAt) && required(v, "updated_at", out.updatedAt) &&
         required(v, "node", out.node) && required(v, "network", out.network) &&
         required(v, "peers", out.peers) && required(v, "activity", out.activity) &&
         optional(v, "contribution", out.contribution) && optional(v, "owner", out.owner);
}

}  // namespace

// An empty hello map fails, so a peer with no hellos is never fully verified. For example, {a:
// verified, b: failed} also fails, at b.
bool NodeStatus::Peer::fullyVerified() const {
  if (descriptor != "verified" || ready != "ready" || hello.empty()) return false;
  for (const auto& [profile, result] : hello) {
    if (result != "verified") return false;
  }
  return true;
}

// For example, at 5, kind "x" and message "y" give "5|x|y".
std::string NodeStatus::Event::id() const {
  return std::to_string(at) + "|" + kind + "|" + message;
}

std::optional<NodeStatus> NodeStatus::decode(std::string_view bytes) {
  // The prescan runs before parsing, so an over-deep input is refused without building any tree.
  if (nestsTooDeep(bytes)) return std::nullopt;
  // A key given twice keeps its later value (the parser's rule); the daemon writes none.
  const Json doc = Json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  // With exceptions off, the parser returns a discarded value for malformed input instead of
  // throwing.
  if (doc.is_discarded()) return std::nullopt;
  NodeStatus status;
  // A document that fails any reader is dropped whole, along with the partly filled status.
  if (!read(doc, status)) return std::nullopt;
  // Last, so a document of another version is refused however it is built.
  if (status.schema != kStatusSchema) return std::nullopt;
  return status;
}

}  // namespace vk
