/*
 * Binds this node at its registry in a fixed order: the config is validated and the statement
 * checked locally, the statement is signed with the node key for the registry's origin, and the
 * signature is posted to the complete endpoint. Only then is the node's record read back through
 * Reader and judged by Ready, so success rests on the read-back and not on the complete answer.
 * Link builds the owner's binding page address from the normalized capabilities. Neither keeps
 * state.
 */
#include "node/canonicalnode/nodebind/bind.h"

#include <optional>

#include "node/base/format.h"
#include "node/canonicalnode/errors.h"
#include "node/canonicalnode/nodebind/check.h"
#include "node/canonicalnode/nodebind/registry_client.h"
#include "node/canonicalnode/nodebind/registry_origin.h"
#include "node/canonicalnode/sign_binding.h"
#include "node/dpwire/json_fields.h"

namespace nodebind {
namespace {

// The outcome of the complete request; its record is not used further, the read-back is
// what counts.
base::Error answer(const base::Context& ctx, const std::shared_ptr<httpclient::Client>& client,
                   const std::string& origin, const CompleteRequest& body) {
  httpclient::Request req;
  req.method = httpclient::Method::kPost;
  req.url = origin + std::string(kCompletePath);
  req.body = dpwire::EncodeJSON(body);
  req.content_type = "application/json";
  req.body_limit = kMaxAnswerBody;
  req.overflow = httpclient::Overflow::kTruncate;
  // The answer is capped at kMaxAnswerBody and truncated rather than failed, so an oversized
  // answer is judged by its status and decoding, not reported as a transport error.
  base::Result<httpclient::Response> res = clientFor(client)->Do(ctx, req);
  if (!res.ok()) return base::Error::WithCause("the registry is unreachable", res.error());
  registryAnswer a;
  // Decoding runs before the status test so a refusal can still quote the registry's code; on a
  // non-200 a decode failure is ignored, e.g. 500 with body "oops" gives "registry refused: 500
  // absent".
  const base::Error decoded = dpwire::DecodeJSON(res->body, &a, {.allow_trailing_data = true});
  if (res->status == 200) {
    // A 200 must decode and name a node: {"code":"OK"} and "ok" both count as malformed.
    if (decoded || !a.Node) return base::Error::New("the registry's answer is malformed");
    return {};
  }
  // Every other status, redirects such as 302 included, is a refusal carrying that status.
  return base::Error::Http(base::Format("registry refused: %d %s", res->status, printable(a.Code)),
                           res->status, "");
}

}  // namespace

base::Result<BindResult> Bind(const base::Context& ctx, const canonicalnode::Signer* signer,
                              const Config& cfg, const canonicalnode::NodeBinding& statement,
                              base::WallTime now) {
  if (signer == nullptr) {
    return base::Error::New("the node's key is required (bind never creates one)");
  }
  if (base::Error err = Validate(cfg)) return err;
  base::Result<std::string> origin = RegistryOrigin(cfg.Registry);
  if (!origin.ok()) return origin.error();
  const canonicalnode::NodeID& node = signer->ID();
  // All local checks end before signing, so a refused statement sends no request.
  if (base::Error err = Check(node, cfg, statement)) return err;

  // The normalized registry origin is the only audience the signature accepts.
  const std::string trusted[] = {*origin};
  base::Result<std::string> sig =
      canonicalnode::SignNodeBinding(*signer, cfg.Env, trusted, now, statement);
  if (!sig.ok()) return sig.error();

  if (base::Error err = answer(ctx, cfg.HTTP, *origin, {statement.Binding, node, *sig})) {
    return base::Error::Wrap("complete", err);
  }

  // Read back on the same origin and client; the complete answer's record plays no part.
  base::Result<canonicalnode::PublicNode> back = Reader{*origin, cfg.HTTP}.Resolve(ctx, node);
  if (!back.ok()) {
    // No record, or a record for another node, is reported just like an unbound node.
    if (back.error().Is(errRegistryAnsweredForAnother) ||
        back.error().Is(canonicalnode::ErrUnknownNode)) {
      return base::Error::New("the registry does not show this node canonically bound");
    }
    return base::Error::Wrap("read back", back.error());
  }
  if (base::Error err = Ready(*back, cfg.Capabilities)) {
    // An unbound ownership maps to the same message; other Ready failures, such as a suspended
    // node, keep their text behind "the binding completed, but".
    if (err.Is(ErrOwnerBindingRequired)) {
      return base::Error::New("the registry does not show this node canonically bound");
    }
    return base::Error::WithCause("the binding completed, but " + err.text(), err);
  }
  return BindResult{std::move(back).value(), statement.Binding};
}

// Every trailing slash goes, so ".../bind//" gives ".../bind/?caps=..."; served {"
// probe.v1","p2p","p2p"} becomes "p2p,probe.v1", escaped "p2p%2Cprobe.v1".
std::string Link(std::string_view page, std::string_view node, std::string_view platform,
                 const std::vector<std::string>& served) {
  while (!page.empty() && page.back() == '/') page.remove_suffix(1);
  std::string caps;
  for (const std::string& c : normalize(served)) {
    if (!caps.empty()) caps += ',';
    caps += c;
  }
  return std::string(page) + "/?caps=" + queryEscape(caps) + "&node=" + queryEscape(node) +
         "&platform=" + queryEscape(platform);
}

}  // namespace nodebind
