// The interoperability self-check of the -check mode: reads the signed directory twice and
// the candidate list, then runs every relay check on every admitted relay node, plus a
// refusal probe, and reports each check (schema "velmo-korvex/desktop-node-check@1"). Joins
// nothing and touches no file. Runs on the calling thread, one check after the other.
#ifndef NODE_DESKTOPNODE_SELF_CHECK_H_
#define NODE_DESKTOPNODE_SELF_CHECK_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "node/base/clock.h"
#include "node/base/context.h"
#include "node/desktopnode/follow/network_preset.h"
#include "node/httpclient/client.h"

namespace desktopnode {

inline constexpr std::string_view kCheckSchema = "velmo-korvex/desktop-node-check@1";
// Bounds the whole check unless -timeout says otherwise.
inline constexpr base::Duration kDefaultCheckTimeout = std::chrono::minutes(2);

// network_state of a first directory that admits at least one node, and of one that admits
// none.
inline constexpr std::string_view kNetworkServing = "SERVING";
inline constexpr std::string_view kNetworkEmpty = "EMPTY";

struct CheckResult {
  std::string Name;    // name
  bool Pass = false;   // pass
  std::string Detail;  // detail

  friend bool operator==(const CheckResult&, const CheckResult&) = default;
};

// The report; members in key order, the JSON key after each.
struct CheckReport {
  std::string Schema;               // schema
  std::string Network;              // network: the preset's network id
  std::string Env;                  // env
  std::string Control;              // control
  std::int64_t Generation = 0;      // generation of the first directory read (0 if it failed)
  std::int64_t Nodes = 0;           // its admitted nodes (0 if it failed)
  std::string NetworkState;         // network_state, omitted when empty (the first read failed)
  std::vector<CheckResult> Checks;  // checks, in the order run
  bool Pass = false;                // pass: checks not empty and every one passed
  std::int64_t At = 0;              // at: Unix seconds when the check started
};

// The check of net (a validated preset) under ctx, which bounds it all. client and clock may
// be null: then a client like the runtime's default (20 s per request, User-Agent
// "velmo-desktop-node", no redirects) and the system clock. Every failure is a failed check.
CheckReport Check(const base::Context& ctx, httpclient::Client* client, const base::Clock* clock,
                  const Network& net);

// The report as the -check mode prints it: two-blank indent, the status document's escapes,
// one final newline.
std::string EncodeCheckReport(const CheckReport& report);

// What the entry hands over for -check.
struct CheckSettings {
  Network network;  // as LoadNetwork gave it (validated)
  // The -timeout value: the deadline of the whole check. Zero or negative: the default.
  base::Duration timeout = kDefaultCheckTimeout;
  // The built-in client when null.
  std::shared_ptr<httpclient::Client> http;
  // The system clock when null. ctx of RunCheck must run on the same clock.
  const base::Clock* clock = nullptr;
};

struct CheckRun {
  std::string report;  // for standard output, final newline included
  int exit_code = 1;   // 0 when the report passed, else 1
};

// Check under a child of ctx with the timeout, encoded, and its exit code.
CheckRun RunCheck(const base::Context& ctx, const CheckSettings& settings);

}  // namespace desktopnode

#endif  // NODE_DESKTOPNODE_SELF_CHECK_H_
