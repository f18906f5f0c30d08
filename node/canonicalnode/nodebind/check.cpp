/*
 * Checks a binding statement locally against this node and its Config, checks the owner's
 * commitment, and derives the short check code. Check tests in a fixed order and stops at the
 * first failure, ending with CheckCapabilities. normalize and printableList shape capability lists
 * for comparison and for messages. The commitment and the check code each hash text that opens
 * with its own domain line, so the two never share an input.
 */
#include "node/canonicalnode/nodebind/check.h"

#include <algorithm>
#include <set>

#include "node/base/format.h"
#include "node/base/text.h"
#include "node/canonicalnode/nodebind/registry_origin.h"
#include "node/canonicalnode/statement_text.h"
#include "node/dpwire/crypto.h"

namespace nodebind {
namespace {

// Changing either domain line changes every commitment or check code derived from it.
constexpr std::string_view kCommitmentDomain = "velmo.korvex.node.v1/root-commitment";
constexpr std::string_view kCheckDomain = "velmo.korvex.node.v1/binding-check";

}  // namespace

std::vector<std::string> normalize(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const std::string& t : texts) {
    // Trimming also strips a non-breaking space, as the tests show for "p2p\xc2\xa0"; text that is
    // only white space is dropped.
    std::string_view trimmed = base::TrimSpace(t);
    if (!trimmed.empty()) out.emplace_back(trimmed);
  }
  // Sorting must come first because std::unique only removes adjacent duplicates.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::string printableList(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& t : texts) {
    if (!out.empty()) out += ',';
    // Each piece goes through printable, so an empty text shows as "absent".
    out += printable(t);
  }
  return out;
}

base::Error Check(const canonicalnode::NodeID& node, const Config& cfg,
                  const canonicalnode::NodeBinding& statement) {
  base::Result<std::string> origin = RegistryOrigin(cfg.Registry);
  if (!origin.ok()) return origin.error();
  // An exact byte comparison; the statement's node is printed through printable because it comes
  // from outside, while this node's ID is printed as is.
  if (statement.Node != node) {
    return base::Error::New(base::Format("the statement names node %s; this node is %s",
                                         printable(statement.Node), node));
  }
  // The audience must equal the normalized origin exactly: a trailing slash on the audience fails.
  if (statement.Audience != *origin) {
    return base::Error::New(
        base::Format("the statement is for registry %q; this node binds only at %s",
                     printable(statement.Audience), *origin));
  }
  // "-" in the statement accepts any platform.
  if (statement.Platform != "-" && statement.Platform != cfg.Platform) {
    return base::Error::New(base::Format(
        "the statement names platform %s; this node runs on %s: open the link this node printed",
        printable(statement.Platform), cfg.Platform));
  }
  return CheckCapabilities(statement.Capabilities, cfg.Capabilities);
}

base::Error CheckCapabilities(const std::vector<canonicalnode::Capability>& requested,
                              const std::vector<std::string>& served) {
  const std::vector<std::string> want = normalize(served);
  // The set makes a capability requested twice count once.
  const std::set<std::string> asked(requested.begin(), requested.end());
  // A served capability that is not requested is reported first, by name.
  for (const std::string& s : want) {
    if (!asked.contains(s)) {
      return base::Error::New(base::Format(
          "the statement does not request %s, which this node serves: ask the binding page for "
          "every served capability",
          printable(s)));
    }
  }
  // Every served capability is in asked by now, so any size difference means extra requests, e.g.
  // asked {p2p, probe.v1} against served {probe.v1} gives 2 against 1.
  if (asked.size() != want.size()) {
    return base::Error::New(
        base::Format("the statement requests capabilities this node does not serve (it serves "
                     "%s): open the link this node printed",
                     printableList(want)));
  }
  return {};
}

std::string rootCommitment(std::string_view owner, std::string_view nonce) {
  std::string text(kCommitmentDomain);
  text += '\n';
  text += owner;
  text += '\n';
  text += nonce;
  return canonicalnode::digest(text);
}

base::Error CheckOwner(std::string_view owner, const canonicalnode::NodeBinding& statement) {
  // Tested in this order: absent, malformed, then not matching the commitment.
  if (owner.empty()) {
    return base::Error::New(
        "the binding request does not name its owner's Velmo ID: request a new binding request "
        "on the binding page");
  }
  if (!canonicalnode::ParseRootID(owner).ok()) {
    return base::Error::New(
        "the binding request names a malformed Velmo ID: request a new binding request on the "
        "binding page");
  }
  // Recomputed from the named owner and the statement's nonce, so a changed owner, nonce or
  // commitment each fail.
  if (rootCommitment(owner, statement.Nonce) != statement.RootCommitment) {
    return base::Error::New(
        "the binding request is not for the Velmo ID it names: it was altered \xe2\x80\x94 "
        "request a new binding request on the binding page");
  }
  return {};
}

// Binding, node, commitment and nonce follow the domain line in that order, each after a newline,
// then ExpiresAt in decimal; IssuedAt, Platform and Capabilities are left out, so changing them
// keeps the code.
std::string CheckCode(const canonicalnode::NodeBinding& statement) {
  std::string text(kCheckDomain);
  for (std::string_view part :
       {std::string_view(statement.Binding), std::string_view(statement.Node),
        std::string_view(statement.RootCommitment), std::string_view(statement.Nonce)}) {
    text += '\n';
    text += part;
  }
  text += '\n';
  text += std::to_string(statement.ExpiresAt);
  const dpwire::Sha256Digest sum = dpwire::Sha256(text);
  // Four bytes give eight hex characters.
  std::string hex = dpwire::HexEncode(std::span(sum.data(), 4));
  // Subtracting 32 turns ASCII a-f into A-F and leaves digits alone.
  std::transform(hex.begin(), hex.end(), hex.begin(),
                 [](char c) { return c >= 'a' && c <= 'f' ? static_cast<char>(c - 32) : c; });
  // Split after the fourth character, e.g. "1A2B3C4D" becomes "1A2B-3C4D".
  return hex.substr(0, 4) + "-" + hex.substr(4);
}

}  // namespace nodebind
