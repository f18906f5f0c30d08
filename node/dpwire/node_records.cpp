/*
 * Validates three record kinds (node entries, descriptors and hellos) and writes them as canonical
 * text; descriptors and hellos are also digested. Each Canonical method first checks fields
 * against patterns and ranges and returns an error naming the record kind. It then emits the
 * fields in a fixed order through the newCanon builder, so the same record always yields the same
 * bytes. DescriptorDigest and HelloEvidence call Canonical and pass its text to Digest, returning
 * any validation error unchanged.
 */
#include "node/dpwire/node_records.h"

#include <algorithm>

#include "node/dpwire/canon.h"
#include "node/dpwire/directory.h"
#include "node/dpwire/patterns.h"

namespace dpwire {

namespace {

bool allMatch(const std::vector<std::string>& texts, const Pattern& pattern) {
  return std::all_of(texts.begin(), texts.end(),
                     [&](const std::string& t) { return pattern.Match(t); });
}

// An entry is short-lived by design; compared as a difference so that an issue time near
// the top of the range cannot overflow.
bool isEntryWindow(std::int64_t issued_at, std::int64_t expires_at) {
  // Example: with issued_at 1000, an expiry of 1000 + kMaxNodeEntryLifetime passes and one second
  // later fails. Issue times of zero or below, and expiries not after the issue time, are refused.
  return issued_at > 0 && expires_at > issued_at && expires_at - issued_at <= kMaxNodeEntryLifetime;
}

}  // namespace

base::Result<std::string> NodeEntry::Canonical() const {
  if (!tokenPattern.Match(Authority) || !tokenPattern.Match(KeyID) || !IsEnv(Env) ||
      !hexIDPattern.Match(Node) || !hexIDPattern.Match(Provider) || !IsEndpoint(Endpoint) ||
      AdmittedUntil <= 0 || !hexIDPattern.Match(DescriptorDigest) ||
      !isEntryWindow(IssuedAt, ExpiresAt)) {
    return base::Error::New("node entry is malformed");
  }
  // This is checked after the general test so that a bad profile set gets its own message.
  if (!isSortedSet(Profiles)) {
    return base::Error::New("node entry profiles must be a non-empty sorted set");
  }
  if (!allMatch(Profiles, profilePattern)) {
    return base::Error::New("node entry profile is malformed");
  }
  // Residual is only validated here. The parsed seconds are discarded, and the text is written as
  // given.
  if (base::Result<std::int64_t> r = ResidualSeconds(Residual); !r.ok()) return r.error();
  // The line order and labels form the canonical text; reordering them changes the output bytes
  // and any digest taken of them.
  return newCanon("node", "core")
      .line("authority", Authority)
      .line("key_id", KeyID)
      .line("env", Env)
      .line("node", Node)
      .line("provider", Provider)
      .line("endpoint", Endpoint)
      .set("profiles", Profiles)
      .line("residual", Residual)
      .line("candidate", Candidate ? "true" : "false")
      .num("admitted_until", AdmittedUntil)
      .line("descriptor_digest", DescriptorDigest)
      .num("issued_at", IssuedAt)
      .num("expires_at", ExpiresAt)
      .bytes();
}

base::Result<std::string> Descriptor::Canonical() const {
  if (!hexIDPattern.Match(Node) || !hexIDPattern.Match(Provider) || !IsEnv(Env) ||
      !IsEndpoint(Endpoint) || !isSortedSet(Profiles) ||
      (Region != "-" && !tokenPattern.Match(Region)) || !tokenPattern.Match(Software) ||
      IssuedAt <= 0) {
    return base::Error::New("descriptor is malformed");
  }
  if (!allMatch(Profiles, profilePattern)) {
    return base::Error::New("descriptor profile is malformed");
  }
  if (base::Result<std::int64_t> r = ResidualSeconds(Residual); !r.ok()) return r.error();
  return newCanon("descriptor", "core")
      .line("node", Node)
      .line("provider", Provider)
      .line("env", Env)
      .line("endpoint", Endpoint)
      .set("profiles", Profiles)
      .line("region", Region)
      .line("residual", Residual)
      .line("software", Software)
      .num("issued_at", IssuedAt)
      .bytes();
}

// A malformed descriptor yields Canonical's error rather than a digest.
base::Result<std::string> Descriptor::DescriptorDigest() const {
  base::Result<std::string> text = Canonical();
  if (!text.ok()) return text.error();
  return Digest(*text);
}

base::Result<std::string> Hello::Canonical() const {
  if (!hexIDPattern.Match(Node) || !IsEnv(Env) || !IsEndpoint(Endpoint) ||
      !profilePattern.Match(Selected) || !isSortedSet(Offered) ||
      !hex16Pattern.Match(ClientNonce) || ServerTime <= 0 ||
      !hexIDPattern.Match(DescriptorDigest)) {
    return base::Error::New("hello is malformed");
  }
  // binary_search is valid here because Offered already passed isSortedSet above.
  if (!std::binary_search(Offered.begin(), Offered.end(), Selected)) {
    return base::Error::New("hello selected a profile it does not offer");
  }
  return newCanon("hello", "core")
      .line("node", Node)
      .line("env", Env)
      .line("endpoint", Endpoint)
      .line("selected", Selected)
      .set("offered", Offered)
      .line("client_nonce", ClientNonce)
      .num("server_time", ServerTime)
      .line("descriptor_digest", DescriptorDigest)
      .bytes();
}

// The evidence is the digest of the hello's canonical text; a malformed hello returns its error
// instead.
base::Result<std::string> HelloEvidence(const Hello& hello) {
  base::Result<std::string> text = hello.Canonical();
  if (!text.ok()) return text.error();
  return Digest(*text);
}

}  // namespace dpwire
