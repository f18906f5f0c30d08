// The relay endpoint check on arbitrary bytes. Callers append paths to an accepted endpoint
// and put it into canonical lines and comma-separated lists, so whatever it accepts must be
// free of the characters that would break those uses; a violation aborts.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "node/dpwire/canon.h"

namespace {

bool startsWithIgnoreCase(std::string_view text, std::string_view lower) {
  if (text.size() < lower.size()) return false;
  for (std::size_t i = 0; i < lower.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!dpwire::IsEndpoint(text)) return 0;

  if (text.empty() || text.size() > 256 || text.back() == '/') std::abort();
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7f || c == '?' || c == '#' || c == ',') std::abort();
  }
  if (!startsWithIgnoreCase(text, "http://") && !startsWithIgnoreCase(text, "https://")) {
    std::abort();
  }
  return 0;
}
