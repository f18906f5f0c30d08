// What the targets that canonicalise and verify signed records share: the public keys of the
// seed corpus, so that seeds reach the signature check, and the form every canonical text
// keeps. Test code only; any thread.
#ifndef FUZZ_RECORD_CHECKS_H_
#define FUZZ_RECORD_CHECKS_H_

#include <cstdlib>
#include <string>
#include <string_view>

#include "node/dpwire/keys.h"

namespace fuzz {

inline constexpr std::string_view kSeedKeySet =
    "cp-2026-ed=ed25519:0x140ec54989a83df770ce82bd3ec82af2aff48ffc9776f4ac181f8a3e7765512d,"
    "cp-2026-es=es256:0x04b079e73b67275c6364adc2280a5113916c9db34936a2803cbe7f7003799dbaf79386"
    "e9d895ab9e55ce10b8d4f90bcd3c6bd163c6122c7d7ea1dc7e2daff6730c";

inline const dpwire::KeySet& SeedKeys() {
  static const dpwire::KeySet kKeys = [] {
    auto parsed = dpwire::ParseKeySet(kSeedKeySet);
    if (!parsed.ok()) std::abort();
    return *parsed;
  }();
  return kKeys;
}

// Aborts unless text is printable ASCII lines without a final newline.
inline void CheckCanonicalText(const std::string& text) {
  if (text.empty() || text.back() == '\n') std::abort();
  for (unsigned char c : text) {
    if (c != '\n' && (c < 0x20 || c > 0x7e)) std::abort();
  }
}

}  // namespace fuzz

#endif  // FUZZ_RECORD_CHECKS_H_
