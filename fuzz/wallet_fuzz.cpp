// The node key file reader on arbitrary file text. The key derivation is replaced by one
// SHA-256 so that a file's own Argon2 settings cannot slow the fuzzer down; every check
// around it still runs.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "node/dpwire/crypto.h"
#include "node/wallet/key_file.h"

namespace {

base::Error cheapDerive(std::string_view password, std::span<const std::uint8_t> salt,
                        const wallet::KdfParams&, std::span<std::uint8_t> out) {
  std::string input(password);
  input.append(reinterpret_cast<const char*>(salt.data()), salt.size());
  dpwire::Sha256Digest d = dpwire::Sha256(input);
  std::copy_n(d.begin(), std::min(out.size(), d.size()), out.begin());
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& password : {std::optional<std::string>(), std::optional<std::string>("pw")}) {
    auto got = wallet::parseKeyFile("fuzz", text, password, cheapDerive);
    if (got.ok()) {
      // Whatever loads is a pair whose seed derives its public key.
      if (!wallet::derivesOwnPublicKey(got->private_key.span(), got->public_key)) {
        __builtin_trap();
      }
      continue;
    }
    // Failures are short fixed texts: never a quoted page of the file.
    const std::string& err = got.error().text();
    if (err.rfind("wallet: fuzz", 0) != 0 || err.size() > 200) __builtin_trap();
  }
  return 0;
}
