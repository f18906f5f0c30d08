// Small pieces of the probe service's answers shared by its source files: signing that
// tolerates a record without a canonical text, the spoiled signature of kBadSignature, the
// shaping of 200 answers by a fault, and the checks of a node's signed request. Pure
// functions; any thread.
#ifndef DEVNET_PROBE_SERVICE_WIRE_H_
#define DEVNET_PROBE_SERVICE_WIRE_H_

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "devnet/dev_server.h"
#include "devnet/probe_service.h"
#include "node/dpwire/error_body.h"
#include "node/dpwire/keys.h"
#include "node/dpwire/sign.h"

namespace devnet::probe_wire {

// The signature text of record, or an empty one when the record has no canonical text (a
// scripted fault): the node then refuses it as not verifying.
inline std::string signOrEmpty(const dpwire::Signable& record, const dpwire::Signer& signer) {
  base::Result<std::string> sig = dpwire::SignObject(record, signer);
  return sig.ok() ? *sig : std::string();
}

inline void spoil(std::string& sig) {
  if (sig.empty()) return;
  sig.back() = sig.back() == '0' ? '1' : '0';
}

// The 200 body of doc as fault shapes it (kHuge, kUnknownKey, kDuplicateKey; any other
// fault leaves it as it is). doc must be a non-empty object.
inline std::string shapeBody(const nlohmann::ordered_json& doc, ProbeFault fault) {
  if (fault == ProbeFault::kUnknownKey) {
    nlohmann::ordered_json extra = doc;
    extra["extra"] = 1;
    return extra.dump();
  }
  std::string body = doc.dump();
  if (fault == ProbeFault::kDuplicateKey && !doc.empty()) {
    auto first = doc.begin();
    const std::string member = nlohmann::json(first.key()).dump() + ":" + first.value().dump();
    return "{" + member + "," + body.substr(1);
  }
  if (fault == ProbeFault::kHuge) return std::string(kHugeProbeAnswerBytes, ' ') + body;
  return body;
}

// The checks every signed request of a node passes before the service acts on it: its
// envelope name, its canonical text, the service's env and the signature of the node it
// names. On the first failure res holds the refusal and the result is false. what names the
// request in the refusals ("report", "membership request"); not_a is the refusal of another
// envelope name.
template <class Signed>
bool checkSignedRequest(const Signed& r, std::string_view envelope, std::string_view env,
                        std::string_view what, std::string_view not_a, httplib::Response& res) {
  if (r.V != envelope) {
    WriteErrorBody(res, 400, dpwire::kCodeBadRequest, not_a);
    return false;
  }
  if (base::Result<std::string> text = r.Canonical(); !text.ok()) {
    WriteErrorBody(res, 400, dpwire::kCodeBadRequest, text.error().text());
    return false;
  }
  if (r.Env != env) {
    WriteErrorBody(res, 400, dpwire::kCodeBadRequest,
                   std::string(what) + " names another environment");
    return false;
  }
  base::Result<dpwire::PublicKey> key = dpwire::NodeKey(r.Node);
  if (!key.ok() || dpwire::VerifyObject(r, *key, r.Sig)) {
    WriteErrorBody(res, 401, dpwire::kCodeBadSignature,
                   std::string(what) + " signature does not verify");
    return false;
  }
  return true;
}

}  // namespace devnet::probe_wire

#endif  // DEVNET_PROBE_SERVICE_WIRE_H_
