// The app's typed, read-only view of the daemon's status document
// ("velmo-korvex/desktop-node-status@1"): an immutable tree of plain values that `decode`
// builds from the file's bytes, or no status at all. Everything the app shows about the
// daemon is derived from the latest NodeStatus. Pure values: any thread may build and read
// them.
//
// Presence: a required key must be present and not null; an optional one (std::optional
// here) may be absent or null, and both read as absent. The daemon leaves out an optional
// value that would be zero or empty, so absent is never read as 0 or "". Keys a record does
// not list are ignored at every level.
#ifndef DESKTOP_CORE_NODE_STATUS_H_
#define DESKTOP_CORE_NODE_STATUS_H_

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vk {

inline constexpr std::string_view kStatusSchema = "velmo-korvex/desktop-node-status@1";

struct NodeStatus {
  struct Software {
    std::string name;
    std::string version;
    std::string commit;
    std::string platform;
    friend bool operator==(const Software&, const Software&) = default;
  };

  // The node's admission in the directory (not the probe role's, see Contribution).
  struct Admission {
    std::string state;
    std::optional<std::int64_t> admittedUntil;  // admitted_until
    std::optional<std::int64_t> checkedAt;      // checked_at
    friend bool operator==(const Admission&, const Admission&) = default;
  };

  struct Capability {
    std::string id;
    std::int64_t networkNodes = 0;  // network_nodes
    bool serving = false;
    std::optional<std::string> reason;
    friend bool operator==(const Capability&, const Capability&) = default;
  };

  struct Node {
    std::string nodeId;  // node_id
    std::string model;
    bool identityCreated = false;    // identity_created
    std::int64_t identitySince = 0;  // identity_since
    Admission admission;
    std::vector<std::string> serving;
    std::vector<Capability> capabilities;
    std::string provider;
    std::int64_t leasesHeld = 0;  // leases_held
    std::string accounting;
    friend bool operator==(const Node&, const Node&) = default;
  };

  struct Network {
    std::string name;
    std::string network;
    std::string env;
    std::string control;
    std::string state;
    std::optional<std::string> reason;
    std::int64_t generation = 0;
    std::int64_t issuedAt = 0;       // issued_at
    std::int64_t expiresAt = 0;      // expires_at
    std::int64_t lastOkAt = 0;       // last_ok_at
    std::int64_t lastAttemptAt = 0;  // last_attempt_at
    std::int64_t admittedNodes = 0;  // admitted_nodes
    std::int64_t candidates = 0;
    std::vector<std::string> profiles;
    friend bool operator==(const Network&, const Network&) = default;
  };

  struct Peer {
    std::string nodeId;  // node_id
    std::string klass;   // class
    std::string endpoint;
    std::vector<std::string> profiles;
    std::int64_t admittedUntil = 0;  // admitted_until
    std::string descriptor;
    std::map<std::string, std::string> hello;  // profile -> result
    std::string clock;
    std::string ready;
    std::string accounting;
    std::optional<std::int64_t> accountingIssuedAt;  // accounting_issued_at
    std::optional<std::int64_t> checkedAt;           // checked_at
    std::optional<std::int64_t> rttMs;               // rtt_ms

    // The descriptor verified, the peer ready, and at least one hello, every one verified.
    bool fullyVerified() const;
    friend bool operator==(const Peer&, const Peer&) = default;
  };

  struct Event {
    std::int64_t at = 0;
    std::string kind;
    std::string message;
    // The decimal `at`, "|", the kind, "|" and the message.
    std::string id() const;
    friend bool operator==(const Event&, const Event&) = default;
  };

  struct Contribution {
    // The probe role's admission.
    struct Admission {
      std::string state;
      std::string reason;
      std::int64_t admittedUntil = 0;  // admitted_until
      std::int64_t renewAfter = 0;     // renew_after
      std::int64_t generation = 0;
      std::int64_t issuedAt = 0;  // issued_at
      friend bool operator==(const Admission&, const Admission&) = default;
    };

    // Whether the control plane could be reached (used by the join and the summary).
    struct Reach {
      std::string env;
      std::string control;
      bool reachable = false;
      std::string error;           // "" when there is none
      std::int64_t checkedAt = 0;  // checked_at
      friend bool operator==(const Reach&, const Reach&) = default;
    };

    // The join snapshot, "velmo-korvex/probe-join-status@1".
    struct Join {
      std::string schema;
      std::string role;
      std::string nodeId;  // node_id
      std::string state;
      std::string reason;
      std::string intent;
      std::optional<Admission> admission;  // null while there is none
      Reach network;
      bool publicEndpointRequired = false;  // public_endpoint_required
      bool payoutEnabled = false;           // payout_enabled
      std::int64_t updatedAt = 0;           // updated_at
      friend bool operator==(const Join&, const Join&) = default;
    };

    struct Counts {
      std::int64_t verified = 0;
      std::int64_t negativeCorroborated = 0;    // negative_corroborated
      std::int64_t negativeUncorroborated = 0;  // negative_uncorroborated
      std::int64_t negativeContradicted = 0;    // negative_contradicted
      std::int64_t negativeVoided = 0;          // negative_voided
      friend bool operator==(const Counts&, const Counts&) = default;
    };

    struct Payout {
      bool enabled = false;
      std::string status;
      friend bool operator==(const Payout&, const Payout&) = default;
    };

    // The contribution summary, "velmo-korvex/probe-contribution@1".
    struct Work {
      std::string schema;
      std::string role;
      std::string nodeId;  // node_id
      std::string state;
      std::int64_t round = 0;
      std::int64_t assignments = 0;
      std::int64_t reported = 0;
      Counts receipts;
      std::int64_t workUnits = 0;  // work_units
      std::string accounting;
      Payout payout;
      Reach network;
      std::int64_t updatedAt = 0;  // updated_at
      friend bool operator==(const Work&, const Work&) = default;
    };

    struct Receipt {
      std::string receipt;
      std::int64_t seq = 0;
      std::int64_t round = 0;
      std::string target;
      std::string profile;
      std::string probeType;  // probe_type
      std::string verdict;
      std::int64_t workUnits = 0;  // work_units
      std::string keyId;           // key_id
      std::int64_t issuedAt = 0;   // issued_at
      friend bool operator==(const Receipt&, const Receipt&) = default;
    };

    struct Round {
      std::int64_t round = 0;
      std::int64_t assigned = 0;
      std::int64_t probed = 0;
      std::int64_t accepted = 0;
      std::int64_t pending = 0;
      std::int64_t refused = 0;
      std::int64_t skipped = 0;
      std::int64_t at = 0;
      std::optional<std::string> error;
      friend bool operator==(const Round&, const Round&) = default;
    };

    // The daemon's answer to one command of the app (also the owner's action).
    struct Action {
      std::string id;
      std::string action;
      std::string state;
      std::optional<std::string> error;
      std::int64_t at = 0;
      std::optional<std::int64_t> doneAt;  // done_at
      friend bool operator==(const Action&, const Action&) = default;
    };

    struct Discovery {
      std::int64_t at = 0;
      std::int64_t admittedUntil = 0;  // admitted_until
      friend bool operator==(const Discovery&, const Discovery&) = default;
    };

    std::string role;
    std::string probeKeys;  // probe_keys
    Join join;
    Work contribution;
    std::vector<Receipt> receipts;
    std::optional<Round> lastRound;  // last_round
    std::optional<Action> action;
    std::optional<Discovery> discovered;
    std::int64_t nextStepAt = 0;  // next_step_at
    friend bool operator==(const Contribution&, const Contribution&) = default;
  };

  struct Owner {
    // The daemon's check of a binding request the user brought.
    struct Preview {
      std::string id;
      std::string state;
      std::optional<std::string> error;
      std::optional<std::string> binding;
      std::optional<std::string> node;
      std::optional<std::string> platform;
      std::optional<std::vector<std::string>> capabilities;
      std::optional<std::string> env;
      std::optional<std::int64_t> issuedAt;   // issued_at
      std::optional<std::int64_t> expiresAt;  // expires_at
      std::optional<std::string> code;
      std::optional<std::string> velmoID;  // velmo_id
      std::int64_t at = 0;
      friend bool operator==(const Preview&, const Preview&) = default;
    };

    std::string state;
    std::optional<std::string> reason;
    std::optional<std::string> registry;
    std::optional<std::string> bindingLink;  // binding_link
    std::string platform;
    std::vector<std::string> capabilities;
    std::optional<std::string> ownership;
    std::optional<std::string> nodeStatus;  // node_status
    std::optional<std::string> binding;
    std::optional<std::int64_t> checkedAt;  // checked_at
    std::optional<Contribution::Action> action;
    std::optional<Preview> preview;
    friend bool operator==(const Owner&, const Owner&) = default;
  };

  std::string schema;
  Software software;
  std::int64_t pid = 0;
  std::string state;
  std::optional<std::string> error;
  std::int64_t startedAt = 0;  // started_at
  std::int64_t updatedAt = 0;  // updated_at
  Node node;
  Network network;
  std::vector<Peer> peers;
  std::vector<Event> activity;
  std::optional<Contribution> contribution;
  std::optional<Owner> owner;

  // The document in bytes to its tree, or none: for bytes that are not JSON, a value of the
  // wrong kind, a required key missing or null, a number that is not an integer of 64 bits,
  // or another schema. Never throws; reports nothing.
  static std::optional<NodeStatus> decode(std::string_view bytes);

  friend bool operator==(const NodeStatus&, const NodeStatus&) = default;
};

}  // namespace vk

#endif  // DESKTOP_CORE_NODE_STATUS_H_
