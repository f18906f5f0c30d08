/*
 * Reads one node's public record from the binding registry over HTTP and judges whether that
 * record lets the node join. Get builds the GET, bounds the body by status and decodes it into a
 * GetResult without judging it. Reader::Resolve refuses a malformed node id or a non-https
 * registry URL before sending anything, then maps Get's result to the record or a single error.
 * Ready checks the record's ownership, status and served capabilities in that order.
 */
#include "node/canonicalnode/nodebind/registry_client.h"

#include <chrono>
#include <utility>

#include "node/base/format.h"
#include "node/base/text.h"
#include "node/canonicalnode/errors.h"
#include "node/canonicalnode/nodebind/check.h"
#include "node/canonicalnode/nodebind/registry_origin.h"
#include "node/dpwire/json_fields.h"
#include "node/httpclient/curl_client.h"

namespace nodebind {

const base::Error errRegistryUnreachable = base::Error::Sentinel("canonical registry unreachable");
const base::Error errRegistryAnsweredForAnother =
    base::Error::Sentinel("the registry answered for another node");
const base::Error ErrOwnerBindingRequired = base::Error::Sentinel("OWNER_BINDING_REQUIRED");

namespace {

constexpr auto kDefaultTimeout = std::chrono::seconds(30);

std::string_view dropTrailingSlashes(std::string_view s) {
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return s;
}

bool isNodeID(std::string_view node) { return canonicalnode::NodeID(std::string(node)).Valid(); }

// "https://" (any letter case) and a non-empty host before the first "/", "?" or "#":
// what a URL parser needs to take url as https with a host.
bool httpsWithHost(std::string_view url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    char c = url[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != kScheme[i]) return false;
  }
  std::string_view authority = url.substr(kScheme.size());
  authority = authority.substr(0, authority.find_first_of("/?#"));
  const std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority.remove_prefix(at + 1);
  // As for Go's URL parser, a port alone counts as a host here (such a registry is then
  // unreachable), and control characters and blanks make no URL.
  for (char c : url) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  }
  return !authority.empty();
}

}  // namespace

std::shared_ptr<httpclient::Client> clientFor(const std::shared_ptr<httpclient::Client>& given) {
  if (given) return given;
  httpclient::CurlOptions options;
  options.timeout = kDefaultTimeout;
  return std::make_shared<httpclient::CurlClient>(options);
}

// Example: "a b+c" gives "a+b%2Bc", and byte 0xC3 splits into the nibbles C and 3 for "%C3"; each
// byte of a multi-byte character is escaped on its own.
std::string queryEscape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~') {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    }
  }
  return out;
}

GetResult Get(const base::Context& ctx, const std::shared_ptr<httpclient::Client>& client,
              std::string_view registry, std::string_view node) {
  httpclient::Request req;
  req.method = httpclient::Method::kGet;
  req.url = std::string(dropTrailingSlashes(registry)) + std::string(kNodePath) +
            "?node_id=" + queryEscape(node);
  req.accept = "application/json";
  // One limit serves both statuses: a 404 is measured against its own, smaller one below.
  req.body_limit = kMaxAnswerBody;
  req.overflow = httpclient::Overflow::kTruncate;

  GetResult out;
  base::Result<httpclient::Response> res = clientFor(client)->Do(ctx, req);
  if (!res.ok()) {
    out.Err = base::Error::WithCause(
        errRegistryUnreachable.text() + ": " + base::sanitize(res.error().text()),
        errRegistryUnreachable);
    return out;
  }
  out.Status = res->status;
  // A 4097-byte 404 fits the request's limit but exceeds kMaxNotFoundBody, so it is refused here;
  // a truncated body is refused at any status.
  const std::size_t limit = res->status == 404 ? kMaxNotFoundBody : kMaxAnswerBody;
  if (res->truncated || res->body.size() > limit) {
    out.Err = base::Error::Http("the registry's answer is too large", res->status, "");
    return out;
  }
  registryAnswer answer;
  // Only the first JSON value counts. Code is kept at any status so that a 404 can be judged by
  // it; Node is kept only for a 200 that decoded.
  const base::Error decoded = dpwire::DecodeJSON(res->body, &answer, {.allow_trailing_data = true});
  out.Code = std::move(answer.Code);
  if (!decoded && res->status == 200) out.Node = std::move(answer.Node);
  return out;
}

base::Result<canonicalnode::PublicNode> Reader::Resolve(const base::Context& ctx,
                                                        std::string_view node) const {
  if (!isNodeID(node)) return base::Error::New("node id is malformed");
  if (!httpsWithHost(std::string(dropTrailingSlashes(Registry)) + std::string(kNodePath))) {
    return base::Error::New("the canonical registry URL must be https");
  }
  GetResult got = Get(ctx, HTTP, Registry, node);
  if (got.Err) {
    // The returned text drops the transport detail while Is still finds errRegistryUnreachable
    // through the cause; any other Get error, such as an oversized body, counts as malformed.
    if (got.Err.Is(errRegistryUnreachable)) {
      return base::Error::WithCause("canonical registry unreachable", got.Err);
    }
    return base::Error::New("canonical registry answer is malformed");
  }
  if (got.Status == 200) {
    if (!got.Node) return base::Error::New("canonical registry answer is malformed");
    if (got.Node->NodeID != node) return errRegistryAnsweredForAnother;
    // As answered: a verdict on a cleaned copy could take "CANONICAL_BOUND" followed by a
    // control character for bound. Whoever shows these texts cleans them.
    return std::move(*got.Node);
  }
  if (got.Status == 404) {
    // Exact match only: "not_found", or a 404 without a body, falls through to the next error.
    if (got.Code == "NOT_FOUND") return canonicalnode::ErrUnknownNode;
    return base::Error::New("canonical registry answered 404 without NOT_FOUND");
  }
  return base::Error::New(base::Format("canonical registry status %d", got.Status));
}

// Stops at the first failure; each registry word is compared exactly as answered and goes through
// printable only for the message.
base::Error Ready(const canonicalnode::PublicNode& pn, const std::vector<std::string>& served) {
  if (pn.Ownership != "CANONICAL_BOUND") {
    return base::Error::WithCause(
        base::Format("%w: the NodeID is %s, not bound to its owner's Velmo ID",
                     ErrOwnerBindingRequired, printable(pn.Ownership)),
        ErrOwnerBindingRequired);
  }
  if (pn.Status != "active") {
    return base::Error::New(
        base::Format("the node is not active (%s): it cannot join", printable(pn.Status)));
  }
  for (const std::string& cap : normalize(served)) {
    // A capability the record never lists leaves state null and fails like one that does not
    // serve.
    const canonicalnode::CapabilityState* state = nullptr;
    for (const canonicalnode::PublicCapability& c : pn.Capabilities) {
      if (c.Capability == cap) state = &c.State;  // a later duplicate wins
    }
    if (state == nullptr || !state->Serving()) {
      return base::Error::New(
          base::Format("%s is %s on the node: it cannot join with it", printable(cap),
                       printable(state ? std::string_view(*state) : std::string_view())));
    }
  }
  return {};
}

}  // namespace nodebind
