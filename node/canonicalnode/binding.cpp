/*
 * Checks a node-binding statement field by field and renders it as line-oriented statement text.
 * Canonical runs its checks in a fixed order, so the first failure decides the error. The shape
 * checks in fieldsValid come first, then the platform, the class and each capability, and only
 * then the text builder, which applies its own value and set-order rules. The helpers here are
 * file-local matchers over plain ASCII characters.
 */
#include "node/canonicalnode/binding.h"

#include <algorithm>
#include <string_view>

#include "node/canonicalnode/quote_bounded.h"
#include "node/canonicalnode/statement_text.h"
#include "node/dpwire/crypto.h"
#include "node/dpwire/patterns.h"

namespace canonicalnode {
namespace {

// Upper bound on the audience length; together with the non-empty test it allows 1 to 200
// characters.
constexpr std::size_t kMaxAudience = 200;
constexpr std::string_view kBindingPrefix = "bnd_";
// The binding id is the prefix plus exactly this many hex digits, 36 characters in all.
constexpr std::size_t kBindingHexDigits = 32;

// ^[A-Za-z0-9._:/-]{1,200}$
bool isAudience(std::string_view text) {
  if (text.empty() || text.size() > kMaxAudience) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == ':' || c == '/' || c == '-';
  });
}

// ^bnd_[0-9a-f]{32}$
bool isBindingID(std::string_view text) {
  // The length test runs first, so a short or long text fails before the prefix or the digits are
  // examined; IsLowerHex sees only the 32 characters after the prefix.
  return text.size() == kBindingPrefix.size() + kBindingHexDigits &&
         text.starts_with(kBindingPrefix) && dpwire::IsLowerHex(text.substr(kBindingPrefix.size()));
}

// Gathers every shape rule that leads to the single malformed error, so a bad nonce and a bad
// expiry report the same text.
bool fieldsValid(const NodeBinding& b) {
  // expires_at > issued_at > 0 here, so the difference cannot overflow.
  return dpwire::IsEnv(b.Env) && isAudience(b.Audience) && isBindingID(b.Binding) &&
         dpwire::hex16Pattern.Match(b.Nonce) && b.Node.Valid() &&
         dpwire::hexIDPattern.Match(b.RootCommitment) && b.IssuedAt > 0 &&
         b.ExpiresAt > b.IssuedAt && b.ExpiresAt - b.IssuedAt <= kMaxBindingSeconds;
}

}  // namespace

base::Result<std::string> NodeBinding::Canonical() const {
  // This check runs before ParsePlatform, so a binding with both a bad nonce and a bad platform
  // reports malformed.
  if (!fieldsValid(*this)) return base::Error::New("canonicalnode: node binding is malformed");
  if (base::Result<canonicalnode::Platform> p = ParsePlatform(Platform); !p.ok()) {
    return p.error();
  }
  if (!IsClass(Class)) {
    return base::Error::New("canonicalnode: unknown class " + quoteBounded(Class));
  }
  // Each capability is checked on its own here; order and duplicates are left to the builder's set
  // line, which rejects lists that are not sorted and unique.
  for (const Capability& capability : Capabilities) {
    if (base::Result<Capability> c = ParseCapability(capability); !c.ok()) return c.error();
  }
  // The order of these calls fixes the order of lines in the text; the tests show the builder puts
  // two heading lines before env.
  return newCanon("binding")
      .line("env", Env)
      .line("audience", Audience)
      .line("binding", Binding)
      .line("nonce", Nonce)
      .line("node", Node)
      .line("root_commitment", RootCommitment)
      .line("platform", Platform)
      .line("class", Class)
      .set("capabilities", Capabilities)
      .num("issued_at", IssuedAt)
      .num("expires_at", ExpiresAt)
      .bytes();
}

}  // namespace canonicalnode
