// The control plane's signed entry for one prober and its signed set of admitted probers,
// with their envelopes. Plain values; any thread may canonicalise or verify a value it
// holds. Neither record compares a field with the clock: callers apply the windows.
#ifndef NODE_DPWIRE_PROBE_PROBERS_H_
#define NODE_DPWIRE_PROBE_PROBERS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "node/base/error.h"
#include "node/dpwire/envelope.h"
#include "node/dpwire/keys.h"
#include "node/dpwire/sign.h"

namespace dpwire {

// Envelope names ("v") of a prober entry and a prober set.
inline constexpr std::string_view kProberEnvelopeName = "relay-prober-v2";
inline constexpr std::string_view kProberSetEnvelopeName = "relay-probers-v2";

// Longest validity of a prober entry or prober set, in seconds.
inline constexpr std::int64_t kMaxProberLifetime = 300;

// One prober's standing. In "ADMITTED" and "PAUSED" the admission window is set
// (0 < RenewAfter <= AdmittedUntil); in every other state both are 0.
struct Prober : Signable {
  std::string Authority;
  std::string KeyID;
  std::string Env;
  std::string Node;
  std::string State;   // one of proberStates
  std::string Reason;  // "-" or a token
  std::int64_t AdmittedUntil = 0;
  std::int64_t RenewAfter = 0;
  std::int64_t Generation = 0;
  std::int64_t IssuedAt = 0;
  std::int64_t ExpiresAt = 0;

  // "prober entry is malformed" when any rule fails. A negative admission value in a
  // state without a window passes the rules and fails the number rule of the text
  // (ErrForbiddenCharacter).
  base::Result<std::string> Canonical() const override;

  template <class V>
  void Fields(V& v) {
    v.Field("authority", Authority);
    v.Field("key_id", KeyID);
    v.Field("env", Env);
    v.Field("node", Node);
    v.Field("state", State);
    v.Field("reason", Reason);
    v.Field("admitted_until", AdmittedUntil);
    v.Field("renew_after", RenewAfter);
    v.Field("generation", Generation);
    v.Field("issued_at", IssuedAt);
    v.Field("expires_at", ExpiresAt);
  }
};

// The entry as served: "v", the entry's keys, "sig".
using ProberEnvelope = KeyedEnvelope<Prober, kProberEnvelopeName>;

// One admitted prober of a set.
struct ProberLine {
  std::string Node;
  std::int64_t AdmittedUntil = 0;

  template <class V>
  void Fields(V& v) {
    v.Field("node", Node);
    v.Field("admitted_until", AdmittedUntil);
  }
};

// The admitted probers, strictly ascending by node id.
struct ProberSet : Signable {
  std::string Authority;
  std::string KeyID;
  std::string Env;
  std::int64_t Generation = 0;
  std::int64_t IssuedAt = 0;
  std::int64_t ExpiresAt = 0;
  std::vector<ProberLine> Probers;

  // "prober set header is malformed", then per entry "prober line is malformed" and
  // "probers must be sorted and unique"; the first failing rule decides.
  base::Result<std::string> Canonical() const override;

  template <class V>
  void Fields(V& v) {
    v.Field("authority", Authority);
    v.Field("key_id", KeyID);
    v.Field("env", Env);
    v.Field("generation", Generation);
    v.Field("issued_at", IssuedAt);
    v.Field("expires_at", ExpiresAt);
    v.Field("probers", Probers);
  }
};

// The set as served: "v", the set's keys, "sig".
using ProberSetEnvelope = KeyedEnvelope<ProberSet, kProberSetEnvelopeName>;

}  // namespace dpwire

#endif  // NODE_DPWIRE_PROBE_PROBERS_H_
