/*
 * Tests checkKeys and DecodeStrictJSON with tables of inputs: key case and duplicate keys at any
 * depth and in every value of the input, the depth limit on hostile inputs a MiB long, and the
 * decoder's own errors for unknown fields, trailing data, syntax and types. Item and Answer are
 * small targets whose Fields methods name the keys a decode accepts. expectOutcome checks both
 * that a sentinel is matched with Is and that its exact text is kept.
 */
#include "node/dpwire/strict_json.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace dpwire {
namespace {

struct Item {
  std::string K;
  template <class V>
  void Fields(V& v) {
    v.Field("k", K);
  }
};

struct Answer {
  std::string A;
  std::int64_t B = 0;
  std::vector<Item> List;
  template <class V>
  void Fields(V& v) {
    v.Field("a", A);
    v.Field("b", B);
    v.Field("list", List);
  }
};

// What a case expects: success, one of the two key sentinels, or an exact text.
enum class Want { kOk, kNotLowercase, kDuplicate, kTooDeep, kText };

// text is read only for Want::kText.
struct Case {
  std::string input;
  Want want;
  std::string text = {};
};

void expectOutcome(const base::Error& err, const Case& c) {
  // Failure messages show only the first 80 characters, so MiB-long cases do not flood the output.
  const std::string shown = c.input.substr(0, 80);  // some inputs are a MiB long
  switch (c.want) {
    case Want::kOk:
      EXPECT_TRUE(err.ok()) << shown << ": " << err.text();
      break;
    case Want::kNotLowercase:
      EXPECT_TRUE(err.Is(ErrJSONKeyNotLowercase())) << shown << ": " << err.text();
      EXPECT_EQ(err.text(), "JSON object key is not lowercase [a-z0-9_.-]");
      break;
    case Want::kDuplicate:
      EXPECT_TRUE(err.Is(ErrDuplicateJSONKey())) << shown << ": " << err.text();
      EXPECT_EQ(err.text(), "duplicate JSON object key");
      break;
    case Want::kTooDeep:
      EXPECT_TRUE(err.Is(ErrJSONTooDeep())) << shown << ": " << err.text();
      // 64 matches the depth limit seen in the cases: 64 nested arrays pass, 65 nested objects
      // plus one more fail.
      EXPECT_EQ(err.text(), "json: value nested deeper than 64 levels");
      break;
    case Want::kText:
      EXPECT_EQ(err.text(), c.text) << shown;
      break;
  }
}

TEST(CheckKeys, WalksEveryKeyOfEveryValue) {
  const Case cases[] = {
      {R"({"a":1,"a":2})", Want::kDuplicate},
      {R"({"a":{"b":1},"b":2})", Want::kOk},
      {R"({"a":{"a":{"a":1}}})", Want::kOk},
      {R"([{"a":1},{"a":1}])", Want::kOk},
      {R"({"\u0061":1,"a":2})", Want::kDuplicate},
      {R"({"Node":1})", Want::kNotLowercase},
      {R"({"":1})", Want::kNotLowercase},
      {R"({"a b":1})", Want::kNotLowercase},
      {"{\"\xC3\xA9\":1}", Want::kNotLowercase},
      {R"({"ok.key-1_z":1})", Want::kOk},
      {R"({"a":[1,{"b":2}],"c":3})", Want::kOk},
      {R"({"a":{"x":1},"b":[{"x":1,"y":[{"x":1}]}],"c":{"d":{"x":1,"X":2}}})", Want::kNotLowercase},
      {"{} {\"A\":1}", Want::kNotLowercase},
      {"[]{\"a\":1,\"a\":1}", Want::kDuplicate},
      {"1 {\"A\":1}", Want::kNotLowercase},
      {"12{\"A\":1}", Want::kNotLowercase},
      {"\"s\"{\"A\":1}", Want::kNotLowercase},
      {"true{\"A\":1}", Want::kNotLowercase},
      {R"({"a":1} x {"A":1})", Want::kOk},  // a syntax error ends the walk
      {R"({"a":1,)", Want::kOk},
      {"", Want::kOk},
      {std::string(100000, '['), Want::kTooDeep},
  };
  for (const Case& c : cases) expectOutcome(checkKeys(c.input), c);
}

std::string repeated(std::string_view unit, std::size_t times) {
  std::string out;
  out.reserve(unit.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

// A hostile peer's answer that only opens containers. The key check stops at the depth limit
// instead of keeping a frame (and a key set) per level of the whole input.
TEST(CheckKeys, StopsAtTheDepthLimit) {
  constexpr std::size_t kMiB = 1u << 20;
  // Sixty-six nested objects: opening the 65th already meets the limit, so the depth error comes
  // before "A" is read; the 63-level case below nests the bad key at level 64 and reports it.
  const std::string deep_key = repeated("{\"a\":", 65) + "{\"A\":1" + repeated("}", 66);
  const Case cases[] = {
      {std::string(kMiB, '['), Want::kTooDeep},
      {repeated("{\"a\":", kMiB / 5), Want::kTooDeep},
      {repeated("[{\"a\":", kMiB / 6), Want::kTooDeep},
      {deep_key, Want::kTooDeep},  // the limit is met before the bad key
      {repeated("[", 64) + repeated("]", 64), Want::kOk},
      {repeated("{\"a\":", 63) + "{\"A\":1" + repeated("}", 64), Want::kNotLowercase},
      // A later value: the strict decoder refuses it as trailing data anyway.
      {"{} " + std::string(kMiB, '['), Want::kOk},
  };
  for (const Case& c : cases) expectOutcome(checkKeys(c.input), c);

  // Through the full decoder: a too-deep first value gives checkKeys's depth error, while the
  // too-deep later value is refused as trailing data.
  const Case decoded[] = {
      {std::string(kMiB, '['), Want::kTooDeep},
      {repeated("{\"a\":", kMiB / 5), Want::kTooDeep},
      {"{} " + std::string(kMiB, '['), Want::kText, "trailing data after JSON value"},
  };
  for (const Case& c : decoded) {
    Answer a;
    expectOutcome(DecodeStrictJSON(c.input, &a), c);
  }
}

TEST(DecodeStrictJSON, RefusesWhatTheLenientReaderLetsPass) {
  // checkKeys runs before decoding, so "{} {\"A\":1}" reports the key rather than trailing data;
  // in "{\"a\":\"x\",}" the "}" after the trailing comma is byte 9 counting from zero.
  const Case cases[] = {
      {"{} \n", Want::kOk},
      {"{}x", Want::kText, "trailing data after JSON value"},
      {"{} {}", Want::kText, "trailing data after JSON value"},
      {"{} {\"A\":1}", Want::kNotLowercase},
      {R"({"A":"x"})", Want::kNotLowercase},
      {R"({"a":"x","a":"y"})", Want::kDuplicate},
      {R"({"a":"x","zz":1})", Want::kText, "json: unknown field \"zz\""},
      {R"({"list":[{"k":"v"},{"k":"v","zz":1}]})", Want::kText,
       "json: unknown field \"zz\" at list[1]"},
      {R"({"a":)", Want::kText, "unexpected end of JSON input"},
      {R"({"a":"x",})", Want::kText, "json: syntax error at byte offset 9"},
      {R"({"b":1.5})", Want::kText, "json: number is not an integer within range at b"},
      {R"({"b":"1"})", Want::kText, "json: cannot decode string into integer at b"},
      {std::string(1000, '['), Want::kTooDeep},
  };
  for (const Case& c : cases) {
    Answer a;
    expectOutcome(DecodeStrictJSON(c.input, &a), c);
  }
}

TEST(DecodeStrictJSON, FillsTheTarget) {
  Answer a;
  ASSERT_TRUE(DecodeStrictJSON(R"( {"\u0061":"x","b":-7,"list":[{"k":"1"},{"k":"2"}]} )", &a).ok());
  EXPECT_EQ(a.A, "x");
  EXPECT_EQ(a.B, -7);
  ASSERT_EQ(a.List.size(), 2u);
  EXPECT_EQ(a.List[1].K, "2");
}

TEST(DecodeStrictJSON, ReadsWhatEncodeJSONWrites) {
  Answer a;
  // A quote, backslash and newline test escaping, and INT64_MIN the edge of the integer range, on
  // a round trip through EncodeJSON.
  a.A = "q\"\\\n";
  a.B = INT64_MIN;
  a.List = {Item{"z"}};
  Answer back;
  ASSERT_TRUE(DecodeStrictJSON(EncodeJSON(a), &back).ok());
  EXPECT_EQ(back.A, a.A);
  EXPECT_EQ(back.B, a.B);
  ASSERT_EQ(back.List.size(), 1u);
  EXPECT_EQ(back.List[0].K, "z");
}

}  // namespace
}  // namespace dpwire
