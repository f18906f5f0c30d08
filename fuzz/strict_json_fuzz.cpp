// Feeds arbitrary bytes to the strict and the lenient JSON decoders. Besides not crashing,
// whatever the strict decoder accepts must come back unchanged through EncodeJSON.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "node/dpwire/json_fields.h"
#include "node/dpwire/strict_json.h"

namespace {

// The nested record has one plain field and two marked kOmitEmpty, so a round trip covers both
// kinds inside an object.
struct Leaf {
  std::string Node;
  std::int64_t Until = 0;
  std::vector<std::string> Profiles;
  template <class V>
  void Fields(V& v) {
    v.Field("node", Node);
    v.Field("until", Until, dpwire::kOmitEmpty);
    v.Field("profiles", Profiles, dpwire::kOmitEmpty);
  }
  bool operator==(const Leaf&) const = default;
};

// The top-level document mixes scalars, a number array, a nested Leaf, a Leaf array, an optional
// Leaf and a string map, so one input can reach each kind of field the decoders handle.
struct Doc {
  std::string V;
  int Small = 0;
  bool Flag = false;
  std::vector<std::int64_t> Numbers;
  Leaf Head;
  std::vector<Leaf> Leaves;
  std::optional<Leaf> Extra;
  std::map<std::string, std::string> Labels;
  template <class V_>
  void Fields(V_& v) {
    v.Field("v", V);
    v.Field("small", Small);
    v.Field("flag", Flag, dpwire::kOmitEmpty);
    v.Field("numbers", Numbers);
    v.Field("head", Head);
    v.Field("leaves", Leaves);
    v.Field("extra", Extra, dpwire::kOmitEmpty);
    v.Field("labels", Labels, dpwire::kOmitEmpty);
  }
  // The defaulted equality compares every field, nested ones included; the round-trip check relies
  // on it to notice any value that changes.
  bool operator==(const Doc&) const = default;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  Doc strict;
  if (dpwire::DecodeStrictJSON(input, &strict).ok()) {
    Doc again;
    // A document the strict decoder accepts must decode strictly again from its own encoding and
    // compare equal; either failure aborts.
    if (!dpwire::DecodeStrictJSON(dpwire::EncodeJSON(strict), &again).ok() || !(again == strict)) {
      std::abort();
    }
  }

  // From here on the calls only have to run without crashing; their results are not examined.
  Doc lenient;
  (void)dpwire::DecodeJSON(input, &lenient);
  // This runs the same decoder with one more option combination: unknown keys refused and trailing
  // data allowed.
  Doc first;
  (void)dpwire::DecodeJSON(input, &first,
                           {.refuse_unknown_keys = true, .allow_trailing_data = true});
  (void)dpwire::EncodeJSON(lenient);
  (void)dpwire::checkKeys(input);
  return 0;
}
