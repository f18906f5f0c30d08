/*
 * Translates between the owner role and the binding registry. judgeOwner turns a resolved record,
 * or the error Resolve gave instead, into an owner state, a reason and the record it rests on.
 * ReadOwner wraps one registry read around it and answers NOT_CONFIGURED without any request when
 * the network cannot do owner binding. Bind runs a whole binding in a fixed order: the
 * configuration, the request line, the signer, the node and owner checks, then nodebind's signing
 * and completion, stopping at the first error. registryConfig builds the one nodebind
 * configuration that the checks and the binding share.
 */
#include "node/desktopnode/roles/owner_registry.h"

#include <utility>

#include "node/buildinfo/buildinfo.h"
#include "node/canonicalnode/errors.h"
#include "node/canonicalnode/nodebind/check.h"
#include "node/canonicalnode/nodebind/registry_client.h"
#include "node/canonicalnode/nodebind/request.h"
#include "node/desktopnode/identity/identity.h"
#include "node/desktopnode/intake/command_intake.h"

namespace desktopnode {

// A list of exactly one entry, kServedCapability, so Ready, Link and Check all judge the same
// capability.
std::vector<std::string> servedCapabilities() { return {std::string(kServedCapability)}; }

nodebind::Config registryConfig(const Network& net, std::shared_ptr<httpclient::Client> client) {
  return nodebind::Config{net.Registry, net.Env, std::string(buildinfo::kPlatform),
                          servedCapabilities(), std::move(client)};
}

// Rules in order, first match wins: an unknown-node error means NOT_BOUND, and any other error
// means UNKNOWN with an empty record. With a record, Ready decides. An ownership failure beats the
// status, so a suspended node whose ownership is not canonical still reads NOT_BOUND. After that,
// an active node that is not ready lacks the capability, and any other node is not active.
OwnerVerdict judgeOwner(const canonicalnode::PublicNode& record, const base::Error& err) {
  if (err) {
    if (err.Is(canonicalnode::ErrUnknownNode)) {
      return {std::string(kOwnerStateNotBound), std::string(kOwnerReasonBindingRequired), {}};
    }
    return {std::string(kOwnerStateUnknown), std::string(kOwnerReasonRegistryUnavailable), {}};
  }
  const base::Error ready = nodebind::Ready(record, servedCapabilities());
  // No error from Ready is the only path to BOUND, and it is the only verdict with an empty reason
  // besides NOT_CONFIGURED.
  if (!ready) return {std::string(kOwnerStateBound), "", record};
  if (ready.Is(nodebind::ErrOwnerBindingRequired)) {
    return {std::string(kOwnerStateNotBound), std::string(kOwnerReasonBindingRequired), record};
  }
  if (record.Status == "active") {
    return {std::string(kOwnerStateNotReady), std::string(kOwnerReasonCapabilityNotRequested),
            record};
  }
  return {std::string(kOwnerStateNotReady), std::string(kOwnerReasonNodeNotActive), record};
}

OwnerVerdict ReadOwner(const base::Context& ctx, const std::shared_ptr<httpclient::Client>& client,
                       const std::string& node, const Network& net) {
  // Nothing is sent when the preset lacks the registry or the binding page.
  if (!net.OwnerBinding()) return {std::string(kOwnerStateNotConfigured), "", {}};
  base::Result<canonicalnode::PublicNode> got =
      nodebind::Reader{net.Registry, client}.Resolve(ctx, node);
  // A failed read hands judgeOwner an empty record, so the verdict carries no node.
  if (!got.ok()) return judgeOwner({}, got.error());
  return judgeOwner(*got, base::Error());
}

base::Result<nodebind::BindResult> Bind(const base::Context& ctx, std::string_view line,
                                        const std::string& wallet,
                                        const std::shared_ptr<httpclient::Client>& client,
                                        base::WallTime now, const Network& net,
                                        std::shared_ptr<const canonicalnode::Signer> key) {
  if (!net.OwnerBinding()) return ErrOwnerBindingNotConfigured();
  base::Result<nodebind::Request> req = nodebind::ParseRequest(line);
  if (!req.ok()) return req.error();
  // A handed-in key is used as it is, and the wallet file is opened only when key is null.
  base::Result<std::shared_ptr<const canonicalnode::Signer>> signer =
      key ? base::Result<std::shared_ptr<const canonicalnode::Signer>>(std::move(key))
          : loadNodeKey(wallet);
  if (!signer.ok()) return signer.error();
  const nodebind::Config cfg = registryConfig(net, client);
  // The statement is checked against the signer's own ID, so it must name the node whose key will
  // sign it.
  if (base::Error err = nodebind::Check((*signer)->ID(), cfg, req->Statement)) return err;
  // The owner the request line names must match the owner inside the statement before anything is
  // signed.
  if (base::Error err = nodebind::CheckOwner(req->VelmoID, req->Statement)) return err;
  return nodebind::Bind(ctx, signer->get(), cfg, req->Statement, now);
}

std::string BindingLink(std::string_view node, const Network& net) {
  if (!net.OwnerBinding()) return "";
  return nodebind::Link(net.BindingPage, node, buildinfo::kPlatform, servedCapabilities());
}

}  // namespace desktopnode
