// Binding request lines on arbitrary bytes. The node shows the check code of ParseStatement's
// statement and signs ParseRequest's, so the two must agree on every line: the same
// statement or the same refusal. A refusal is one of the fixed texts, never the input. A
// violation aborts.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "node/base/text.h"
#include "node/canonicalnode/nodebind/check.h"
#include "node/canonicalnode/nodebind/request.h"
#include "node/dpwire/json_fields.h"

namespace {

bool fixedRefusal(const std::string& text) {
  return text == "the statement is too large" ||
         text == "the statement is neither JSON nor base64url JSON" ||
         text == "the statement is not a node-binding-v1 statement";
}

bool codeForm(const std::string& code) {
  if (code.size() != 9 || code[4] != '-') return false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    if (i == 4) continue;
    const char c = code[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  base::Result<nodebind::Request> req = nodebind::ParseRequest(line);
  base::Result<canonicalnode::NodeBinding> st = nodebind::ParseStatement(line);
  if (req.ok() != st.ok()) std::abort();
  if (!req.ok()) {
    if (req.error().text() != st.error().text() || !fixedRefusal(req.error().text())) {
      std::abort();
    }
    return 0;
  }
  if (base::TrimSpace(line).size() > nodebind::kMaxRequestLine) std::abort();
  if (dpwire::EncodeJSON(req->Statement) != dpwire::EncodeJSON(*st)) std::abort();
  const std::string code = nodebind::CheckCode(*st);
  if (code != nodebind::CheckCode(req->Statement) || !codeForm(code)) std::abort();
  (void)nodebind::CheckOwner(req->VelmoID, req->Statement);
  (void)req->Statement.Canonical();
  return 0;
}
