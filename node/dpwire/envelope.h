// The wire forms of signed records: the record's own keys in one flat JSON object with its
// signature, with or without the envelope name "v" in front, and the control-plane envelope
// that verifies against a key set. Plain values; any thread may use a value it holds.
#ifndef NODE_DPWIRE_ENVELOPE_H_
#define NODE_DPWIRE_ENVELOPE_H_

#include <string>
#include <string_view>

#include "node/base/error.h"
#include "node/dpwire/keys.h"
#include "node/dpwire/sign.h"

namespace dpwire {

// A record signed by a key it names itself: the record's keys, then "sig"; no "v".
template <class Record>
struct SignedRecord : Record {
  std::string Sig;

  template <class F>
  void Fields(F& f) {
    Record::Fields(f);
    f.Field("sig", Sig);
  }
};

// A record as a node sends it: "v", the record's keys, "sig".
template <class Record>
struct NamedSignedRecord : Record {
  std::string V;
  std::string Sig;

  template <class F>
  void Fields(F& f) {
    f.Field("v", V);
    Record::Fields(f);
    f.Field("sig", Sig);
  }
};

// A control-plane record as served, laid out as NamedSignedRecord and signed by the key its
// KeyID names. Name must have static storage (the kXxxEnvelopeName constants).
template <class Record, const std::string_view& Name>
struct KeyedEnvelope : NamedSignedRecord<Record> {
  // "not a <Name> envelope", then ErrUnknownKey (before any validation), then the record's
  // own error, then ErrBadSignature.
  base::Error Verify(const KeySet& keys) const {
    return verifyKeyed(this->V, Name, this->KeyID, keys, *this, this->Sig);
  }
};

}  // namespace dpwire

#endif  // NODE_DPWIRE_ENVELOPE_H_
