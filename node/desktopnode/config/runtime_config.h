// The runtime's settings: what the entry hands to New, with the defaults that New puts in
// place of zero values. A plain value record; the runtime keeps its own copy, which no
// thread changes afterwards.
#ifndef NODE_DESKTOPNODE_CONFIG_RUNTIME_CONFIG_H_
#define NODE_DESKTOPNODE_CONFIG_RUNTIME_CONFIG_H_

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "node/base/clock.h"
#include "node/base/file_system.h"
#include "node/base/log.h"
#include "node/desktopnode/follow/network_preset.h"
#include "node/desktopnode/status/status_types.h"
#include "node/httpclient/client.h"
#include "node/probenode/network.h"

namespace desktopnode {

inline constexpr std::string_view kSoftwareName = "velmo-desktop-node";
inline constexpr base::Duration kDefaultFollowEvery = std::chrono::seconds(30);
inline constexpr base::Duration kDefaultVerifyEvery = std::chrono::seconds(300);
inline constexpr base::Duration kDefaultStatusEvery = std::chrono::seconds(5);
inline constexpr base::Duration kDefaultHTTPTimeout = std::chrono::seconds(20);
inline constexpr std::string_view kDefaultUserAgent = "velmo-desktop-node";
inline constexpr std::string_view kDefaultDevice = "computer";

// Settings of the contribution role; the role applies their defaults when it is built.
struct ProbeConfig {
  probenode::Network Network;      // the probe network preset, as probenode::LoadNetwork read it
  std::string StateFile;           // the probe state file
  base::Duration Every{};          // step period; the role's default 60 s
  base::Duration DiscoverEvery{};  // the role's default 300 s
  base::Duration ProbeTimeout{};   // handed to the prober (its default 20 s)
  // The prober's HTTP client. The daemon leaves it null, so the prober makes its own; tests
  // put a scripted control plane here.
  std::shared_ptr<httpclient::Client> HTTP;
};

struct Config {
  std::string Wallet;              // the node key file
  desktopnode::Network Network;    // a validated network preset
  std::string StatusFile;          // where the status document goes; required
  desktopnode::Software Software;  // Name and Platform defaulted, the rest as given
  // Used by the follower, the peer checks and the owner role; must be safe to call from
  // several threads. Default: the built-in HTTPS client (20 s per request, UserAgent, no
  // redirects followed).
  std::shared_ptr<httpclient::Client> HTTP;
  // The one clock of the runtime and its roles (wall time for every time stamp, monotonic
  // time for the periods). Must outlive the runtime. Default: the system's clocks.
  const base::Clock* Now = nullptr;
  base::Logger Logf;                 // the daemon log; default: discards
  base::Duration FollowEvery{};      // period of the main loop's step; default 30 s
  base::Duration VerifyEvery{};      // spacing of peer passes of one generation; 300 s
  base::Duration StatusEvery{};      // period of the unconditional rewrite; 5 s
  base::Duration OwnerEvery{};       // the owner role's period; that role applies it
  std::string UserAgent;             // of the default HTTP client only
  std::string Device;                // "computer": this machine in the node texts
  bool BindConfirm = false;          // sign bindings only after the app's confirmation
  std::optional<ProbeConfig> Probe;  // present: the contribution and owner roles run
  // The file system the status document is written through; the real one when null. A seam
  // for tests that count writes or make them fail.
  base::FileSystem* StatusFS = nullptr;
};

// c with every zero or negative setting replaced by its default (OwnerEvery excepted).
Config defaults(Config c);

}  // namespace desktopnode

#endif  // NODE_DESKTOPNODE_CONFIG_RUNTIME_CONFIG_H_
