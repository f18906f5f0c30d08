// The owner role's dealings with the binding registry, apart from its own state: the owner
// states and their reasons, the registry's verdict on this node, a whole binding from the
// user's request line, and the link to the binding page. Pure functions over their
// arguments (the HTTP client aside); any thread.
#ifndef NODE_DESKTOPNODE_ROLES_OWNER_REGISTRY_H_
#define NODE_DESKTOPNODE_ROLES_OWNER_REGISTRY_H_

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "node/base/clock.h"
#include "node/base/context.h"
#include "node/base/error.h"
#include "node/canonicalnode/nodebind/bind.h"
#include "node/canonicalnode/nodebind/config.h"
#include "node/canonicalnode/registry_records.h"
#include "node/canonicalnode/signer.h"
#include "node/desktopnode/follow/network_preset.h"
#include "node/httpclient/client.h"

namespace desktopnode {

// Owner states, as the owner block and the app compare them.
inline constexpr std::string_view kOwnerStateBound = "BOUND";
inline constexpr std::string_view kOwnerStateNotBound = "NOT_BOUND";
inline constexpr std::string_view kOwnerStateNotReady = "NOT_READY";
inline constexpr std::string_view kOwnerStateUnknown = "UNKNOWN";
inline constexpr std::string_view kOwnerStateNotConfigured = "NOT_CONFIGURED";

// Their reasons.
inline constexpr std::string_view kOwnerReasonNotChecked = "NOT_CHECKED";
inline constexpr std::string_view kOwnerReasonRegistryUnavailable = "REGISTRY_UNAVAILABLE";
inline constexpr std::string_view kOwnerReasonBindingRequired = "OWNER_BINDING_REQUIRED";
inline constexpr std::string_view kOwnerReasonCapabilityNotRequested = "CAPABILITY_NOT_REQUESTED";
inline constexpr std::string_view kOwnerReasonNodeNotActive = "NODE_NOT_ACTIVE";

// The one capability this node serves and binds for.
inline constexpr std::string_view kServedCapability = "probe.v1";

// The capabilities this node serves, as a list.
std::vector<std::string> servedCapabilities();

// The registry configuration of every check and binding: the preset's registry and env,
// this build's platform, probe.v1, and client.
nodebind::Config registryConfig(const Network& net, std::shared_ptr<httpclient::Client> client);

// The registry's view of a node: an owner state, its reason (empty for "BOUND" and
// "NOT_CONFIGURED") and the record it rests on (empty when none came).
struct OwnerVerdict {
  std::string State;
  std::string Reason;
  canonicalnode::PublicNode Node;
};

// The verdict on what Resolve gave: the record, or err (none when the record came).
OwnerVerdict judgeOwner(const canonicalnode::PublicNode& record, const base::Error& err);

// The registry's verdict on node: "NOT_CONFIGURED" (no request) when the preset lacks the
// registry or the binding page, else judgeOwner of the registry's record.
OwnerVerdict ReadOwner(const base::Context& ctx, const std::shared_ptr<httpclient::Client>& client,
                       const std::string& node, const Network& net);

// Completes the binding that line requests: the request parsed, the node key (key, or when
// it is null the key file at wallet, never created), the statement checked against this node and
// the owner it names, then signed at now and completed at the registry. The first failure of:
// ErrOwnerBindingNotConfigured, ParseRequest's, the key's load, nodebind's Check, CheckOwner
// and nodebind's Bind.
base::Result<nodebind::BindResult> Bind(const base::Context& ctx, std::string_view line,
                                        const std::string& wallet,
                                        const std::shared_ptr<httpclient::Client>& client,
                                        base::WallTime now, const Network& net,
                                        std::shared_ptr<const canonicalnode::Signer> key = nullptr);

// The binding page's link for node (this build's platform, probe.v1); empty when the preset
// lacks the registry or the binding page.
std::string BindingLink(std::string_view node, const Network& net);

}  // namespace desktopnode

#endif  // NODE_DESKTOPNODE_ROLES_OWNER_REGISTRY_H_
