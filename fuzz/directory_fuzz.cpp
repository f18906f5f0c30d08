// Feeds arbitrary bytes to the lenient decoding of the relay records a node fetches from
// the control plane and from relay nodes (directory, candidate list, node entry,
// descriptor, hello), then validates, canonicalises and verifies whatever decoded. Beyond
// not crashing, a record that yields a text must yield the same text after a round trip
// through its own JSON, and the text must keep the canonical form.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/record_checks.h"
#include "node/dpwire/canon.h"
#include "node/dpwire/directory.h"
#include "node/dpwire/json_fields.h"
#include "node/dpwire/keys.h"
#include "node/dpwire/node_records.h"
#include "node/dpwire/sign.h"

namespace {

using fuzz::CheckCanonicalText;
using fuzz::SeedKeys;

// Decodes data as R; when it has a text, re-encodes and decodes again and expects the
// same text. Returns false when data is not an R.
template <class R>
bool roundTrip(std::string_view data, R* out) {
  if (dpwire::DecodeJSON(data, out)) return false;
  base::Result<std::string> text = out->Canonical();
  if (!text.ok()) return true;
  CheckCanonicalText(*text);
  R again;
  if (dpwire::DecodeJSON(dpwire::EncodeJSON(*out), &again)) std::abort();
  base::Result<std::string> text2 = again.Canonical();
  if (!text2.ok() || *text2 != *text) std::abort();
  return true;
}

template <class R>
void relaySigned(std::string_view data) {
  R r;
  if (!roundTrip(data, &r)) return;
  base::Result<dpwire::PublicKey> key = dpwire::NodeKey(r.Node);
  if (key.ok()) (void)dpwire::VerifyObject(r, *key, r.Sig);
}

template <class E>
void envelope(std::string_view data) {
  E e;
  if (!roundTrip(data, &e)) return;
  (void)e.Verify(SeedKeys());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  envelope<dpwire::DirectoryEnvelope>(in);
  envelope<dpwire::CandidatesEnvelope>(in);
  envelope<dpwire::NodeEntryEnvelope>(in);
  relaySigned<dpwire::SignedDescriptor>(in);
  relaySigned<dpwire::SignedHello>(in);
  dpwire::SignedHello hello;
  if (!dpwire::DecodeJSON(in, &hello)) (void)dpwire::HelloEvidence(hello);
  return 0;
}
