/*
 * Validates directory and candidate-list records and turns them into the canonical text used for
 * signing. Directory::Canonical runs Validate first, which checks the header, every space and
 * every node, and requires spaces and nodes to be in strictly ascending order. It then writes the
 * header, one space line per space and one node line per node through the canon builder.
 * Candidates::Canonical checks its header up front and each entry as it writes it, failing on the
 * first bad or out-of-order entry. DirNode's withParts hands writeLine and line the same eleven
 * parts in the same order.
 */
#include "node/dpwire/directory.h"

#include <string>

#include "node/dpwire/canon.h"
#include "node/dpwire/patterns.h"

namespace dpwire {

namespace {

constexpr std::string_view kNoBackup = "NO_BACKUP";
constexpr std::string_view kBackupMaxSec = "BACKUP_MAX_SEC=";
constexpr std::int64_t kMaxPlainShards = 4096;
constexpr std::int64_t kMaxShards = std::int64_t{1} << 24;
constexpr std::size_t kNodesAhead = 8;

bool isShardCount(std::int64_t n) {
  // Any count from 1 to 4096 is allowed; above that, only powers of two up to 2^24, so 8192 passes
  // and 5000 fails. n & (n - 1) clears the lowest set bit and is zero only for a power of two.
  if (n >= 1 && n <= kMaxPlainShards) return true;
  return n > 0 && n <= kMaxShards && (n & (n - 1)) == 0;
}

// Accepts either the literal "-" or a token.
bool isRegion(std::string_view region) { return region == "-" || tokenPattern.Match(region); }

bool isConformance(std::string_view text) {
  // The text splits at the first '@': the part before it must be a token and the part after it a
  // hex id. Text without an '@' fails.
  const std::size_t at = text.find('@');
  if (at == std::string_view::npos) return false;
  return tokenPattern.Match(text.substr(0, at)) && hexIDPattern.Match(text.substr(at + 1));
}

base::Error validateSpace(const Space& s) {
  if (!appPattern.Match(s.App) || !profilePattern.Match(s.Profile) || !isShardCount(s.ShardCount)) {
    return base::Error::New("directory space is malformed");
  }
  return {};
}

// Validate compares consecutive keys and requires them to strictly increase, so two spaces with
// the same app and profile are refused.
std::string spaceKey(const Space& s) { return s.App + " " + s.Profile; }

}  // namespace

base::Result<std::int64_t> ResidualSeconds(std::string_view text) {
  // NO_BACKUP gives 0. BACKUP_MAX_SEC= needs a positive canonical number after it, so
  // "BACKUP_MAX_SEC=0" and a bare "BACKUP_MAX_SEC=" both fail.
  if (text == kNoBackup) return std::int64_t{0};
  if (text.starts_with(kBackupMaxSec)) {
    base::Result<std::int64_t> n = ParseWireInt(text.substr(kBackupMaxSec.size()));
    if (!n.ok() || *n <= 0) return base::Error::New("residual seconds malformed");
    return n;
  }
  return base::Error::New("residual policy must be NO_BACKUP or BACKUP_MAX_SEC=<n>");
}

bool isSortedSet(const std::vector<std::string>& texts) {
  // A strictly ascending check refuses duplicates as well as disorder, and an empty list is
  // refused too.
  if (texts.empty()) return false;
  for (std::size_t i = 1; i < texts.size(); ++i) {
    if (!(texts[i - 1] < texts[i])) return false;
  }
  return true;
}

base::Error DirNode::validate() const {
  if (!hexIDPattern.Match(Node) || !hexIDPattern.Match(Provider) || !IsEndpoint(Endpoint) ||
      !hexIDPattern.Match(DescriptorDigest) || !hex16Pattern.Match(PlacementSalt)) {
    return base::Error::New("directory node identifiers are malformed");
  }
  if (Class != "velmo_first_party" && Class != "provider") {
    return base::Error::New("directory node class is unknown");
  }
  if (!isSortedSet(Profiles)) {
    return base::Error::New("directory node profiles must be a non-empty sorted set");
  }
  if (!isRegion(Region)) return base::Error::New("directory node region is malformed");
  if (AdmittedUntil <= 0) return base::Error::New("directory node admission window is malformed");
  for (const std::string& p : Profiles) {
    if (!profilePattern.Match(p)) return base::Error::New("directory node profile is malformed");
  }
  // Only whether parsing succeeds matters here; the seconds themselves are not kept.
  if (base::Result<std::int64_t> r = ResidualSeconds(Residual); !r.ok()) return r.error();
  if (!isConformance(Conformance)) {
    return base::Error::New("directory node conformance must be <suite>@<digest>");
  }
  return {};
}

template <class F>
void DirNode::withParts(F&& f) const {
  const std::string profiles = JoinSet(Profiles);
  // profiles and admitted must outlive the call to f, because the list passes views of them.
  const DecimalText admitted(AdmittedUntil);
  f({Node, Provider, Class, Endpoint, profiles, Region, Residual, Conformance, admitted.view(),
     DescriptorDigest, PlacementSalt});
}

void DirNode::writeLine(canon& c) const {
  withParts([&c](std::initializer_list<std::string_view> parts) { c.joined("node", parts); });
}

std::string DirNode::line() const {
  std::string out;
  withParts([&out](std::initializer_list<std::string_view> parts) {
    for (std::string_view part : parts) {
      if (!out.empty()) out += ' ';
      out += part;
    }
  });
  return out;
}

base::Error Directory::Validate() const {
  if (!tokenPattern.Match(Authority) || !tokenPattern.Match(KeyID) || !IsEnv(Env) ||
      Generation <= 0 || IssuedAt <= 0 || NotBefore <= 0 || ExpiresAt <= NotBefore ||
      ExpiresAt > kMaxCanonicalNumber) {
    return base::Error::New("directory header is malformed");
  }
  for (std::size_t i = 0; i < Spaces.size(); ++i) {
    if (base::Error err = validateSpace(Spaces[i])) return err;
    if (i > 0 && !(spaceKey(Spaces[i - 1]) < spaceKey(Spaces[i]))) {
      return base::Error::New("directory spaces must be sorted and unique");
    }
  }
  for (std::size_t i = 0; i < Nodes.size(); ++i) {
    if (base::Error err = Nodes[i].validate()) return err;
    // Nodes are ordered by their Node id, which must strictly increase, so a repeated id is
    // refused.
    if (i > 0 && !(Nodes[i - 1].Node < Nodes[i].Node)) {
      return base::Error::New("directory nodes must be sorted and unique");
    }
  }
  return {};
}

base::Result<std::string> Directory::Canonical() const {
  // Nothing is written for a record that fails Validate.
  if (base::Error err = Validate()) return err;
  canon c = newCanon("directory", "core");
  c.line("authority", Authority)
      .line("key_id", KeyID)
      .line("env", Env)
      .num("generation", Generation)
      .num("issued_at", IssuedAt)
      .num("not_before", NotBefore)
      .num("expires_at", ExpiresAt);
  for (const Space& s : Spaces) {
    // shards must stay alive until joined has used its view.
    const DecimalText shards(s.ShardCount);
    c.joined("space", {s.App, s.Profile, shards.view()});
  }
  for (const DirNode& n : Nodes) n.writeLine(c);
  return std::move(c).bytes();
}

base::Result<std::string> Candidates::Canonical() const {
  if (!tokenPattern.Match(Authority) || !tokenPattern.Match(KeyID) || !IsEnv(Env) ||
      IssuedAt <= 0 || ExpiresAt <= IssuedAt || ExpiresAt > kMaxCanonicalNumber) {
    return base::Error::New("candidate list header is malformed");
  }
  canon c = newCanon("candidates", "core");
  c.line("authority", Authority)
      .line("key_id", KeyID)
      .line("env", Env)
      .num("issued_at", IssuedAt)
      .num("expires_at", ExpiresAt);
  // "\nnode: ", two blanks and at most 16 digits besides the two texts.
  std::size_t size = 0;
  // The 25 bytes per node are "\nnode: " (7), two blanks (2) and up to 16 digits. A 66-character
  // node and a 30-character endpoint reserve 121 bytes.
  for (const CandidateNode& n : Nodes) size += n.Node.size() + n.Endpoint.size() + 25;
  c.reserve(size);
  for (std::size_t i = 0; i < Nodes.size(); ++i) {
    // The two texts of each node live in allocations of their own; asking for a later
    // node's now keeps the walk from waiting on memory at every node.
    if (i + kNodesAhead < Nodes.size()) {
      __builtin_prefetch(Nodes[i + kNodesAhead].Node.data());
      __builtin_prefetch(Nodes[i + kNodesAhead].Endpoint.data());
    }
    const CandidateNode& n = Nodes[i];
    if (!hexIDPattern.Match(n.Node) || !IsEndpoint(n.Endpoint) || n.AdmittedUntil <= 0) {
      return base::Error::New("candidate entry is malformed");
    }
    // Order is checked as entries are written, so the first out-of-order entry discards the partly
    // built text.
    if (i > 0 && !(Nodes[i - 1].Node < n.Node)) {
      return base::Error::New("candidates must be sorted and unique");
    }
    const DecimalText admitted(n.AdmittedUntil);
    c.joined("node", {n.Node, n.Endpoint, admitted.view()});
  }
  return std::move(c).bytes();
}

}  // namespace dpwire
