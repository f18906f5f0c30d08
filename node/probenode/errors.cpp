/*
 * Builds and recognises the probe role's error values. A refusal is an HTTP error chained to a
 * private sentinel kind, with its status and a bounded, re-encoded body; asWireError walks the
 * cause chain to the link whose cause is that kind and decodes the body back. Unverified answers
 * chain to a second sentinel and are tested with Is. State-file errors are recognised by their
 * text prefix on any link of the chain.
 */
#include "node/probenode/errors.h"

#include "node/base/format.h"
#include "node/base/text.h"
#include "node/dpwire/json_fields.h"
#include "node/dpwire/patterns.h"
#include "node/dpwire/probe_answers.h"

namespace probenode {
namespace {

// One function-local instance, so every refusal chains to the same kind that asWireError compares
// against.
const base::Error& wireKind() {
  static const base::Error kKind = base::Error::Sentinel("control plane refused");
  return kKind;
}

const base::Error& unverifiedKind() {
  static const base::Error kKind = base::Error::Sentinel("control plane answer did not verify");
  return kKind;
}

constexpr std::string_view kStatePrefix = "probenode: state file: ";

// text cleaned and cut to at most limit bytes, never inside a character.
std::string bounded(std::string_view text, std::size_t limit) {
  std::string clean = base::sanitize(text);
  if (clean.size() <= limit) return clean;
  // Here clean is longer than limit, so clean[cut] exists. Bytes 10xxxxxx continue a UTF-8
  // character, so stepping back lands on its lead byte. With limit 64 and a three-byte character
  // at 63..65, clean[64] is a continuation byte, cut becomes 63, and the whole character is
  // dropped.
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(clean[cut]) & 0xC0) == 0x80) --cut;
  clean.resize(cut);
  return clean;
}

}  // namespace

const base::Error ErrProbeNotServed =
    base::Error::Sentinel("probenode: the control plane serves no probe.v1");
const base::Error ErrNoNodeIdentity = base::Error::Sentinel(
    "probenode: no node identity at this path \u2014 the prober uses the node's existing NodeID "
    "and never creates one");

bool isCodeToken(std::string_view code) { return dpwire::tokenPattern.Match(code); }

dpwire::ErrorBody boundedBody(const dpwire::ErrorBody& body) {
  dpwire::ErrorBody out = body;
  // A token code is kept byte for byte. Any other code is cleaned and cut to kMaxCodeBytes.
  if (!isCodeToken(out.Code)) out.Code = bounded(out.Code, kMaxCodeBytes);
  out.Error = base::sanitize(out.Error);
  if (out.Hint) out.Hint->Lease = base::sanitize(out.Hint->Lease);
  return out;
}

bool isOwnerRefusal(const dpwire::ErrorBody& body) {
  return body.Code == dpwire::kCodeNodeNotAdmitted &&
         body.Error.starts_with(dpwire::kOwnerBindingRequiredPrefix);
}

base::Error wireError(int status, const dpwire::ErrorBody& body) {
  const dpwire::ErrorBody b = boundedBody(body);
  // The bounded body is stored as JSON in the error so that asWireError can decode it again.
  return base::Error::Http(base::Format("control plane refused (%d %s)", status, b.Code), status,
                           dpwire::EncodeJSON(b), wireKind());
}

std::optional<WireRefusal> asWireError(const base::Error& err) {
  for (base::Error e = err; e; e = e.cause()) {
    // The match is the link whose cause is the kind, which is the error wireError built, so its
    // status and body are read.
    if (e.cause() == wireKind()) {
      WireRefusal r;
      r.status = e.http_status();
      // The body was written by wireError itself, so it reads back; a failure leaves it empty.
      (void)dpwire::DecodeJSON(e.http_body(), &r.body);
      return r;
    }
  }
  return std::nullopt;
}

base::Error unverifiedError(std::string_view why) {
  return base::Error::WithCause("control plane answer did not verify: " + std::string(why),
                                unverifiedKind());
}

bool isUnverified(const base::Error& err) { return err.Is(unverifiedKind()); }

base::Error stateError(const base::Error& err) {
  return base::Error::WithCause(std::string(kStatePrefix) + err.text(), err);
}

bool isStateError(const base::Error& err) {
  for (base::Error e = err; e; e = e.cause()) {
    // Matching by prefix on every link means a stateError that has been wrapped again still
    // counts.
    if (e.text().starts_with(kStatePrefix)) return true;
  }
  return false;
}

}  // namespace probenode
