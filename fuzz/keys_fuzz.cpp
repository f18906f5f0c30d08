// Key texts, node ids and key sets from arbitrary bytes. The first line is the key text (the
// whole input is tried too, since a key set may span lines); the rest is signature material,
// used once as a signature text and once as 64 raw bytes written as one, so both the text
// check and the curve arithmetic see hostile values. Every key that parses must verify
// without crashing, and its text must parse back to the same key.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "node/dpwire/crypto.h"
#include "node/dpwire/keys.h"

namespace {

// The message of the verification vectors, so a seed with a real signature verifies.
constexpr std::string_view kMessage = "velmo-korvex verify golden message";

void checkKey(const dpwire::PublicKey& key, const std::vector<std::string>& sigs) {
  if (key.IsZero()) std::abort();
  for (const std::string& sig : sigs) (void)key.Verify(kMessage, sig);

  base::Result<dpwire::PublicKey> again = dpwire::ParsePublicKey(key.String());
  if (!again.ok() || !(*again == key) || again->alg() != key.alg()) std::abort();

  std::string node_id = dpwire::NodeIDOf(key);
  if (key.alg() == dpwire::Alg::kEd25519) {
    base::Result<dpwire::PublicKey> by_id = dpwire::NodeKey(node_id);
    if (!by_id.ok() || !(*by_id == key)) std::abort();
  } else if (!node_id.empty()) {
    std::abort();
  }
}

void checkText(std::string_view text, const std::vector<std::string>& sigs) {
  if (base::Result<dpwire::PublicKey> key = dpwire::ParsePublicKey(text); key.ok()) {
    checkKey(*key, sigs);
  }
  if (base::Result<dpwire::PublicKey> key = dpwire::NodeKey(text); key.ok()) {
    checkKey(*key, sigs);
  }
  if (base::Result<dpwire::KeySet> set = dpwire::ParseKeySet(text); set.ok()) {
    if (set->empty()) std::abort();
    for (const auto& [id, key] : set->keys()) {
      if (set->Lookup(id) == nullptr) std::abort();
      checkKey(key, sigs);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::size_t cut = input.find('\n');
  std::string_view first = input.substr(0, cut);
  std::string_view rest =
      cut == std::string_view::npos ? std::string_view() : input.substr(cut + 1);

  std::string raw(rest.substr(0, 64));
  raw.resize(64, '\0');
  std::vector<std::string> sigs = {std::string(rest), "0x" + dpwire::HexEncode(raw)};

  checkText(first, sigs);
  if (first.size() != input.size()) checkText(input, sigs);
  return 0;
}
