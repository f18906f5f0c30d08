/*
 * Checks one relay node of the directory over HTTP and turns each answer into a status text or a
 * result. The descriptor check fetches the node's signed descriptor, requires the node's own
 * signature, then compares its fields with the directory entry. The ready and accounting checks
 * fetch their JSON answers, and accountingAge rates the issue time that a verified accounting
 * summary returns. helloRefusal posts a hello with a fresh nonce and reads back the refusal code.
 */
#include "node/desktopnode/peers/peer_checks.h"

#include <utility>
#include <vector>

#include "node/desktopnode/follow/get_json.h"
#include "node/desktopnode/status/status_types.h"
#include "node/dpprobe/hello_probe.h"
#include "node/dpwire/accounting.h"
#include "node/dpwire/canon.h"
#include "node/dpwire/error_body.h"
#include "node/dpwire/json_fields.h"
#include "node/dpwire/keys.h"
#include "node/dpwire/node_records.h"
#include "node/dpwire/relay_answers.h"
#include "node/dpwire/sign.h"

namespace desktopnode {
namespace {

using dpwire::AccountingAnswer;
using dpwire::DescriptorAnswer;
using dpwire::ReadyAnswer;

struct RefusalRequest {
  std::string ClientNonce;
  std::vector<std::string> Profiles;

  // Gives the JSON names and the order in which a visitor walks the fields. EncodeJSON uses this
  // to build the hello body.
  template <class V>
  void Fields(V& v) {
    v.Field("client_nonce", ClientNonce);
    v.Field("profiles", Profiles);
  }
};

// The profiles as one text: the descriptor and the directory must list the same ones in
// the same order.
std::string joinProfiles(const std::vector<std::string>& profiles) {
  // ["a","b"] gives "a,b" and an empty list gives "", so the order of the profiles matters in the
  // comparison.
  std::string out;
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    if (i > 0) out += ',';
    out += profiles[i];
  }
  return out;
}

// True when record is signed by the relay node's own key, the one its NodeID stands for.
bool signedByNode(const dpwire::Signable& record, std::string_view sig, std::string_view node) {
  base::Result<dpwire::PublicKey> key = dpwire::NodeKey(node);
  // VerifyObject reports a failure as an error value, so an empty result means the signature
  // holds. A node ID that yields no key counts as unsigned.
  return key.ok() && !dpwire::VerifyObject(record, *key, sig);
}

}  // namespace

std::string checkDescriptor(const base::Context& ctx, httpclient::Client& client,
                            std::string_view env, const dpwire::DirNode& node) {
  DescriptorAnswer answer;
  const GetResult got =
      getJSON(ctx, client, node.Endpoint + std::string(dpwire::kDescriptorPath), &answer);
  // A refused fetch means the relay answered badly, so it counts as invalid. Any other failure
  // means no usable answer, so it counts as unreachable.
  if (got.err) return std::string(isRefused(got.err) ? kPeerInvalid : kPeerUnreachable);

  const dpwire::SignedDescriptor& d = answer.Descriptor;
  // Identity and signature are checked first, so a forged descriptor is invalid rather than a
  // mismatch.
  if (d.Node != node.Node || !signedByNode(d, d.Sig, node.Node)) {
    return std::string(kPeerInvalid);
  }
  base::Result<std::string> digest = d.DescriptorDigest();
  // A descriptor that cannot be digested is treated like one whose fields differ from the
  // directory entry.
  if (!digest.ok() || d.Env != env || d.Endpoint != node.Endpoint ||
      *digest != node.DescriptorDigest || joinProfiles(d.Profiles) != joinProfiles(node.Profiles)) {
    return std::string(kPeerMismatch);
  }
  return std::string(kPeerVerified);
}

std::string checkReady(const base::Context& ctx, httpclient::Client& client,
                       std::string_view endpoint) {
  ReadyAnswer answer;
  const GetResult got =
      getJSON(ctx, client, std::string(endpoint) + std::string(dpwire::kReadyPath), &answer);
  if (!got.err && answer.Status == kPeerReady) return std::string(kPeerReady);
  // Any status code means the relay answered; only a missing answer is "unreachable".
  if (got.status != 0) return std::string(kPeerNotReady);
  return std::string(kPeerUnreachable);
}

// On success returns the summary's issued_at, which callers rate with accountingAge. A fetch error
// is passed through unchanged.
base::Result<std::int64_t> checkAccounting(const base::Context& ctx, httpclient::Client& client,
                                           std::string_view env, const dpwire::DirNode& node) {
  AccountingAnswer answer;
  const std::string url = node.Endpoint + std::string(dpwire::kAccountingPath) +
                          "?view=" + std::string(dpwire::kAccountingNodeView);
  const GetResult got = getJSON(ctx, client, url, &answer);
  if (got.err) return got.err;
  const dpwire::SignedAccounting& s = answer.Accounting;
  if (s.Node != node.Node || s.Env != env || !signedByNode(s, s.Sig, node.Node)) {
    return refusedError("accounting summary does not verify");
  }
  return s.IssuedAt;
}

std::string_view accountingAge(std::int64_t issuedAt, std::int64_t now) {
  // A verified issued_at is below 2^53 and now a clock reading: neither difference overflows.
  if (now - issuedAt > kAccountingMaxAge || issuedAt - now > kAccountingMaxAhead) {
    return kAccountingStale;
  }
  return kAccountingFresh;
}

base::Result<std::string> helloRefusal(const base::Context& ctx, httpclient::Client& client,
                                       std::string_view endpoint) {
  // Each hello carries a new nonce.
  base::Result<std::string> nonce = dpwire::NewID16();
  if (!nonce.ok()) return nonce.error();

  httpclient::Request req;
  req.method = httpclient::Method::kPost;
  req.url = std::string(endpoint) + std::string(dpwire::kHelloPath);
  req.content_type = "application/json";
  req.body = dpwire::EncodeJSON(RefusalRequest{*nonce, {std::string(kRefusalProfile)}});
  req.body_limit = kRefusalBodyLimit;
  // An answer over kRefusalBodyLimit is cut rather than failed, so its first bytes can still be
  // parsed.
  req.overflow = httpclient::Overflow::kTruncate;

  base::Result<httpclient::Response> res = client.Do(ctx, req);
  if (!res.ok()) return res.error();
  // An empty text means no refusal. It also comes back when a non-200 body holds no parseable
  // error body.
  if (res->status == 200) return std::string();
  base::Result<dpwire::ErrorBody> body = dpwire::ParseErrorBody(res->body);
  return body.ok() ? body->Code : std::string();
}

}  // namespace desktopnode
