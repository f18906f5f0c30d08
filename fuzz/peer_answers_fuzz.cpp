// What a relay node answers to the node's peer checks of one admitted directory entry: the
// descriptor, readiness and accounting documents and the refusal probe's hello, each taken
// from the same fuzz answer (the first byte picks the status, no answer, or a body longer
// than the node reads; the rest is the body). Beyond not crashing: each check yields one of
// its own words, and the word follows from the kind of answer (only a whole 200 can be
// verified, ready or refused for its content; only a missing answer is unreachable where
// the check says so); the accounting check fails only with one of its fixed short texts
// and judges the age of what it accepts; the refusal code is the answer's own and shows
// cleanly once quoted. A violation aborts.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/scripted_answer.h"
#include "node/base/context.h"
#include "node/base/format.h"
#include "node/desktopnode/follow/get_json.h"
#include "node/desktopnode/peers/peer_checks.h"
#include "node/desktopnode/status/status_types.h"
#include "node/dpwire/canon.h"
#include "node/dpwire/directory.h"
#include "node/dpwire/error_body.h"
#include "node/dpwire/node_records.h"

namespace {

// The relay of the seed corpus: its NodeID (an Ed25519 key whose private half signed the
// seeds) and the descriptor it serves, whose digest its entry pins.
constexpr std::string_view kEnv = "development";
constexpr std::string_view kNode =
    "0x2152f8d19b791d24453242e15f2eab6cb7cffa7b6a5ed30097960e069881db12";
constexpr std::string_view kEndpoint = "https://127.0.0.1:8443/relay/0";
constexpr std::int64_t kIssuedAt = 1'700'000'000;

dpwire::Descriptor servedDescriptor() {
  dpwire::Descriptor d;
  d.Node = std::string(kNode);
  d.Provider = dpwire::Digest("velmo-devnet provider");
  d.Env = std::string(kEnv);
  d.Endpoint = std::string(kEndpoint);
  d.Profiles = {"probe.v1"};
  d.Region = "local";
  d.Residual = "NO_BACKUP";
  d.Software = "velmo-devnet-relay";
  d.IssuedAt = kIssuedAt;
  return d;
}

const dpwire::DirNode& entry() {
  static const dpwire::DirNode kEntry = [] {
    const dpwire::Descriptor d = servedDescriptor();
    dpwire::DirNode e;
    e.Node = d.Node;
    e.Provider = d.Provider;
    e.Class = "velmo_first_party";
    e.Endpoint = d.Endpoint;
    e.Profiles = d.Profiles;
    e.Region = d.Region;
    e.Residual = d.Residual;
    e.Conformance = "velmo-relay-conformance.v1@" + dpwire::Digest("velmo-devnet");
    e.AdmittedUntil = kIssuedAt + 86400;
    base::Result<std::string> digest = d.DescriptorDigest();
    if (!digest.ok()) std::abort();
    e.DescriptorDigest = *digest;
    e.PlacementSalt = "0x00112233445566778899aabbccddeeff";
    if (e.validate()) std::abort();
    return e;
  }();
  return kEntry;
}

bool oneOf(std::string_view word, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words) {
    if (word == w) return true;
  }
  return false;
}

void checkDescriptorWord(const fuzz::ScriptedAnswer& a, const std::string& word) {
  using namespace desktopnode;
  if (!oneOf(word, {kPeerVerified, kPeerMismatch, kPeerInvalid, kPeerUnreachable})) std::abort();
  const bool whole200 = a.status == 200 && !a.overlong;
  if ((word == kPeerUnreachable) == whole200) std::abort();
}

void checkReadyWord(const fuzz::ScriptedAnswer& a, const std::string& word) {
  using namespace desktopnode;
  if (!oneOf(word, {kPeerReady, kPeerNotReady, kPeerUnreachable})) std::abort();
  if (word == kPeerReady && (a.status != 200 || a.overlong)) std::abort();
  if ((word == kPeerUnreachable) != (a.status == 0)) std::abort();
}

void checkAccountingResult(const fuzz::ScriptedAnswer& a, const base::Result<std::int64_t>& r) {
  using namespace desktopnode;
  const bool whole200 = a.status == 200 && !a.overlong;
  if (r.ok()) {
    if (!whole200) std::abort();
    // Judged at the issue time, an hour and a day on, and ahead of it: never an overflow.
    for (std::int64_t now : {*r, *r + 3600, *r + 86400, *r - 3600}) {
      if (!oneOf(accountingAge(*r, now), {kAccountingFresh, kAccountingStale})) std::abort();
    }
    return;
  }
  const base::Error& err = r.error();
  const std::string& text = err.text();
  if (text.size() > 160 || !fuzz::NoControls(text)) std::abort();
  if (isRefused(err) != whole200) std::abort();
  if (whole200) {
    if (text != "answer is not the expected document" &&
        text != "accounting summary does not verify") {
      std::abort();
    }
  } else if (a.status == 0) {
    if (!err.Is(httpclient::ErrNoAnswer())) std::abort();
  } else if (a.overlong) {
    if (text != "answer is too large" || err.http_status() != a.status) std::abort();
  } else if (text != base::Format("HTTP %d", a.status)) {
    std::abort();
  }
}

void checkRefusal(const fuzz::ScriptedAnswer& a, const base::Result<std::string>& r) {
  if (a.status == 0) {
    if (r.ok()) std::abort();
    return;
  }
  if (!r.ok()) std::abort();
  if (a.status == 200) {
    if (!r->empty()) std::abort();
    return;
  }
  // The code of whatever the node read (a longer body is read cut), else none.
  std::string read = a.body.substr(0, desktopnode::kRefusalBodyLimit);
  base::Result<dpwire::ErrorBody> body = dpwire::ParseErrorBody(read);
  if (*r != (body.ok() ? body->Code : std::string())) std::abort();
  if (!fuzz::NoControls(base::Format("%q", *r))) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::ScriptedAnswer answer = fuzz::ParseAnswer(data, size);
  const base::Context ctx = base::Context::Background();
  const dpwire::DirNode& node = entry();
  auto client = fuzz::Answering(answer);

  checkDescriptorWord(answer, desktopnode::checkDescriptor(ctx, *client, kEnv, node));
  checkReadyWord(answer, desktopnode::checkReady(ctx, *client, node.Endpoint));
  checkAccountingResult(answer, desktopnode::checkAccounting(ctx, *client, kEnv, node));
  checkRefusal(answer, desktopnode::helloRefusal(ctx, *client, node.Endpoint));

  // Every check asked the relay once, at its own endpoint.
  if (client->requests().size() != 4) std::abort();
  for (const httpclient::Request& req : client->requests()) {
    if (!req.url.starts_with(node.Endpoint + "/v2/")) std::abort();
  }
  return 0;
}
