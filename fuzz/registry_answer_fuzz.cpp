// The binding registry's answer to the node's read of its own record, as Reader::Resolve and
// Get take it: the first byte picks the status (200, 404, 302, 500, ...), no answer, or a
// body longer than the node reads; the rest is the body. Beyond not crashing: Resolve makes
// one request and never follows a redirect; a record it hands out is this node's, exactly as
// answered (so a word with a control character in it is judged as the other word it is,
// never cleaned into "CANONICAL_BOUND" or "active"; the owner role cleans what it shows); a
// refusal is one of the reader's own short, clean texts; Ready answers with a short,
// printable text. A violation aborts.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/scripted_answer.h"
#include "node/base/context.h"
#include "node/base/format.h"
#include "node/base/text.h"
#include "node/canonicalnode/errors.h"
#include "node/canonicalnode/nodebind/registry_client.h"
#include "node/canonicalnode/registry_records.h"

namespace {

// The NodeID of the seed corpus's records.
constexpr std::string_view kNode =
    "0x58936604abda112bc94933569c82f8d0cc0ddf92a3f8329f2f448f7f484a594c";
constexpr std::string_view kRegistry = "https://registry.velmo.example";

// The largest text base::sanitize returns: it stops once past 199 bytes, inside no character.
constexpr std::size_t kMaxCleanBytes = 203;

// Ready's verdict follows the record's words, and its text shows outside values only by the
// printable rule: at most three of them, 80 bytes each, in a fixed sentence.
void checkReady(const canonicalnode::PublicNode& pn) {
  static const std::vector<std::vector<std::string>> kServed = {
      {}, {"probe.v1"}, {" relay ", "probe.v1", "probe.v1", ""}};
  for (const std::vector<std::string>& served : kServed) {
    const base::Error err = nodebind::Ready(pn, served);
    if (!err) {
      if (pn.Ownership != "CANONICAL_BOUND" || pn.Status != "active") std::abort();
      continue;
    }
    if (err.Is(nodebind::ErrOwnerBindingRequired) != (pn.Ownership != "CANONICAL_BOUND")) {
      std::abort();
    }
    const std::string& text = err.text();
    if (text.size() > 300) std::abort();
    for (unsigned char c : text) {
      if (c < 0x20 || c > 0x7e) std::abort();
    }
  }
}

// The refusals Resolve may give for an answer with this status.
bool expectedRefusal(const fuzz::ScriptedAnswer& a, const base::Error& err) {
  const std::string& text = err.text();
  if (text.size() > 100 || !fuzz::NoControls(text)) return false;
  if (a.status == 0) {
    return text == "canonical registry unreachable" && err.Is(nodebind::errRegistryUnreachable);
  }
  if (text == "canonical registry answer is malformed") {
    return a.overlong || a.status == 200 ||
           (a.status == 404 && a.body.size() > nodebind::kMaxNotFoundBody);
  }
  if (a.overlong) return false;
  if (a.status == 200) return err == nodebind::errRegistryAnsweredForAnother;
  if (a.status == 404) {
    return a.body.size() <= nodebind::kMaxNotFoundBody &&
           (err == canonicalnode::ErrUnknownNode ||
            text == "canonical registry answered 404 without NOT_FOUND");
  }
  return text == base::Format("canonical registry status %d", a.status);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::ScriptedAnswer answer = fuzz::ParseAnswer(data, size);
  const base::Context ctx = base::Context::Background();

  auto client = fuzz::Answering(answer);
  const nodebind::Reader reader{std::string(kRegistry), client};
  base::Result<canonicalnode::PublicNode> got = reader.Resolve(ctx, kNode);
  if (client->requests().size() != 1) std::abort();
  if (got.ok()) {
    if (answer.status != 200 || answer.overlong) std::abort();
    if (got->NodeID != kNode) std::abort();
    checkReady(*got);
  } else if (!expectedRefusal(answer, got.error())) {
    std::abort();
  }

  // Get hands out the raw record; Resolve's verdict must follow from it.
  nodebind::GetResult raw = nodebind::Get(ctx, fuzz::Answering(answer), kRegistry, kNode);
  if (raw.Status != answer.status) std::abort();
  if (raw.Node && (answer.status != 200 || raw.Err)) std::abort();
  // "canonical registry unreachable: " and the client's cleaned reason, or a fixed text.
  if (raw.Err &&
      (raw.Err.text().size() > 32 + kMaxCleanBytes || !fuzz::NoControls(raw.Err.text()))) {
    std::abort();
  }
  if (got.ok() != (raw.Node && raw.Node->NodeID == kNode)) std::abort();
  if (got.ok() && (got->Ownership != raw.Node->Ownership || got->Status != raw.Node->Status)) {
    std::abort();
  }
  if (raw.Node) checkReady(*raw.Node);
  return 0;
}
