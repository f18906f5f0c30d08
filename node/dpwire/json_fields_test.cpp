/*
 * Tests DecodeJSON and EncodeJSON on four records. Inner has omitempty members; Outer has one
 * member of every supported type; Twin has two keys that differ only in case; Envelope embeds
 * Inner's keys. filledOuter supplies a value with every member set, which serves as the starting
 * state for the null and merge tests, the expected result of full decoding and the round-trip
 * input. Table tests build a fresh Outer for each case, so no case sees another's writes.
 */
#include "node/dpwire/json_fields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dpwire {
namespace {

// name is always written, while n and xs are dropped when 0 or empty: Inner{"x",0,{}} encodes as
// {"name":"x"}.
struct Inner {
  std::string Name;
  std::int64_t N = 0;
  std::vector<std::int64_t> Xs;

  template <class V>
  void Fields(V& v) {
    v.Field("name", Name);
    v.Field("n", N, kOmitEmpty);
    v.Field("xs", Xs, kOmitEmpty);
  }
  bool operator==(const Inner&) const = default;
};

// Only extra and labels carry kOmitEmpty, so an empty Outer still writes every other key.
struct Outer {
  std::string ID;
  int Count = 0;
  bool Flag = false;
  std::int64_t Big = 0;
  std::vector<std::string> Tags;
  Inner Child;
  std::vector<Inner> Items;
  std::optional<Inner> Extra;
  std::map<std::string, std::string> Labels;

  template <class V>
  void Fields(V& v) {
    v.Field("id", ID);
    v.Field("count", Count);
    v.Field("flag", Flag);
    v.Field("big", Big);
    v.Field("tags", Tags);
    v.Field("child", Child);
    v.Field("items", Items);
    v.Field("extra", Extra, kOmitEmpty);
    v.Field("labels", Labels, kOmitEmpty);
  }
  // Defaulted equality lets tests compare whole records.
  bool operator==(const Outer&) const = default;
};

// Two keys that differ only in case: the exact spelling must win over the folded match.
struct Twin {
  std::string Lower;
  std::string Upper;
  template <class V>
  void Fields(V& v) {
    v.Field("name", Lower);
    v.Field("NAME", Upper);
  }
};

// An envelope that embeds its record's keys flat between "v" and "sig".
struct Envelope {
  std::string V;
  Inner Record;
  std::string Sig;
  template <class V_>
  void Fields(V_& v) {
    v.Field("v", V);
    // Adds Inner's entries to the same table between "v" and "sig", so its keys sit flat in the
    // envelope object.
    Record.Fields(v);
    v.Field("sig", Sig);
  }
  bool operator==(const Envelope&) const = default;
};

// Big is 2^53+1, which a double cannot hold exactly, so it checks that integers are never carried
// as floats. The tag "b <&>" checks that these characters are not escaped. The labels are listed
// out of key order.
Outer filledOuter() {
  Outer o;
  o.ID = "node-1";
  o.Count = -3;
  o.Flag = true;
  o.Big = 9007199254740993;
  o.Tags = {"a", "b <&>"};
  o.Child = Inner{"child", 7, {1, -2}};
  o.Items = {Inner{"x", 0, {}}, Inner{"y", 2, {3}}};
  o.Extra = Inner{"extra", 0, {}};
  o.Labels = {{"k", "v"}, {"a", ""}};
  return o;
}

// ID starts as "keep", which a null value, a missing key or a top-level null all leave in place.
// Keys are matched after escapes are decoded, and a repeated key, exact or folded, takes the later
// value.
TEST(DecodeJSON, MatchesKeysLikeGo) {
  struct Case {
    const char* input;
    const char* want_id;
  };
  const Case cases[] = {
      {R"({"id":"a"})", "a"},
      {R"({"ID":"a"})", "a"},
      {R"({"iD":"a"})", "a"},
      {R"({"i\u0064":"a"})", "a"},
      {R"({"id":"a","ID":"b"})", "b"},
      {R"({"ID":"b","id":"a"})", "a"},
      {R"({"id":"a","id":"c"})", "c"},
      {R"({"unknown":{"deep":[1,2]},"id":"a","Other":1})", "a"},
      {R"({"id":null})", "keep"},
      {R"({})", "keep"},
      {R"(null)", "keep"},
  };
  for (const Case& c : cases) {
    Outer o;
    o.ID = "keep";
    base::Error err = DecodeJSON(c.input, &o);
    EXPECT_TRUE(err.ok()) << c.input << ": " << err.text();
    EXPECT_EQ(o.ID, c.want_id) << c.input;
  }
}

// A folded match goes to the first folded-equal field in Fields order, here "name".
TEST(DecodeJSON, ExactKeyBeatsFoldedKey) {
  Twin t;
  ASSERT_TRUE(DecodeJSON(R"({"NAME":"up","name":"low"})", &t).ok());
  EXPECT_EQ(t.Lower, "low");
  EXPECT_EQ(t.Upper, "up");
  Twin folded;
  ASSERT_TRUE(DecodeJSON(R"({"Name":"first"})", &folded).ok());
  EXPECT_EQ(folded.Lower, "first");  // the first field that folds equal
  EXPECT_EQ(folded.Upper, "");
}

// Only the vectors, map and optional change; the scalars and the record keep their filled values.
TEST(DecodeJSON, NullClearsOnlyListsMapsAndOptionals) {
  Outer o = filledOuter();
  const Outer before = o;
  ASSERT_TRUE(DecodeJSON(R"({"id":null,"count":null,"flag":null,"big":null,"tags":null,)"
                         R"("child":null,"items":null,"extra":null,"labels":null})",
                         &o)
                  .ok());
  EXPECT_EQ(o.ID, before.ID);
  EXPECT_EQ(o.Count, before.Count);
  EXPECT_EQ(o.Flag, before.Flag);
  EXPECT_EQ(o.Big, before.Big);
  EXPECT_EQ(o.Child, before.Child);
  EXPECT_TRUE(o.Tags.empty());
  EXPECT_TRUE(o.Items.empty());
  EXPECT_FALSE(o.Extra.has_value());
  EXPECT_TRUE(o.Labels.empty());
}

// child keeps name and xs and takes n; tags is replaced; the engaged extra is merged; labels keeps
// "a", overwrites "k" and gains "n" as "".
TEST(DecodeJSON, MergesIntoRecordsAndReplacesLists) {
  Outer o = filledOuter();
  ASSERT_TRUE(DecodeJSON(R"({"child":{"n":9},"tags":["z"],"extra":{"n":4},)"
                         R"("labels":{"k":"w","n":null}})",
                         &o)
                  .ok());
  EXPECT_EQ(o.Child, (Inner{"child", 9, {1, -2}}));
  EXPECT_EQ(o.Tags, std::vector<std::string>{"z"});
  EXPECT_EQ(o.Extra, (Inner{"extra", 4, {}}));
  const std::map<std::string, std::string> labels{{"a", ""}, {"k", "w"}, {"n", ""}};
  EXPECT_EQ(o.Labels, labels);
}

// Each case decodes a single field. The failure text ends with the field's key, because the range
// check runs inside that field's step.
TEST(DecodeJSON, IntegersMustBeIntegersInRange) {
  struct Case {
    std::string field;
    std::string number;
    bool ok;
    std::int64_t want;
  };
  const Case cases[] = {
      {"big", "0", true, 0},
      {"big", "-0", true, 0},
      {"big", "9223372036854775807", true, INT64_MAX},
      {"big", "-9223372036854775808", true, INT64_MIN},
      {"big", "9223372036854775808", false, 0},
      {"big", "-9223372036854775809", false, 0},
      {"big", "18446744073709551616", false, 0},
      {"big", "1.5", false, 0},
      {"big", "1e3", false, 0},
      {"big", "1.0", false, 0},
      {"big", "-0.0", false, 0},
      {"count", "2147483647", true, 2147483647},
      {"count", "-2147483648", true, -2147483648LL},
      {"count", "2147483648", false, 0},
      {"count", "-2147483649", false, 0},
      {"count", "4294967296", false, 0},
  };
  for (const Case& c : cases) {
    Outer o;
    const std::string input = "{\"" + c.field + "\":" + c.number + "}";
    base::Error err = DecodeJSON(input, &o);
    if (c.ok) {
      EXPECT_TRUE(err.ok()) << input << ": " << err.text();
      EXPECT_EQ(c.field == "big" ? o.Big : o.Count, c.want) << input;
    } else {
      EXPECT_EQ(err.text(), "json: number is not an integer within range at " + c.field) << input;
    }
  }
}

// Map values fail at "labels" with no key step, and a top-level mismatch carries no path.
TEST(DecodeJSON, KindMismatchNamesThePath) {
  struct Case {
    const char* input;
    const char* want;
  };
  const Case cases[] = {
      {R"({"id":5})", "json: cannot decode number into string at id"},
      {R"({"count":"5"})", "json: cannot decode string into integer at count"},
      {R"({"big":true})", "json: cannot decode boolean into integer at big"},
      {R"({"flag":1})", "json: cannot decode number into boolean at flag"},
      {R"({"tags":"a"})", "json: cannot decode string into array at tags"},
      {R"({"tags":["a",1]})", "json: cannot decode number into string at tags[1]"},
      {R"({"child":[]})", "json: cannot decode array into object at child"},
      {R"({"items":[{"name":"a"},{"name":3}]})",
       "json: cannot decode number into string at items[1].name"},
      {R"({"child":{"xs":[1,"2"]}})", "json: cannot decode string into integer at child.xs[1]"},
      {R"({"labels":{"a":1}})", "json: cannot decode number into string at labels"},
      {R"({"extra":"x"})", "json: cannot decode string into object at extra"},
      {R"([])", "json: cannot decode array into object"},
      {R"("x")", "json: cannot decode string into object"},
  };
  for (const Case& c : cases) {
    Outer o;
    EXPECT_EQ(DecodeJSON(c.input, &o).text(), c.want) << c.input;
  }
}

TEST(DecodeJSON, RefusedUnknownKeysAreNamedBounded) {
  const DecodeOptions refuse{.refuse_unknown_keys = true};
  Outer o;
  // Folded matches count as known keys even when unknown keys are refused.
  EXPECT_TRUE(DecodeJSON(R"({"ID":"a","Count":1})", &o, refuse).ok());
  EXPECT_EQ(DecodeJSON(R"({"id":"a","zz":1})", &o, refuse).text(), "json: unknown field \"zz\"");
  EXPECT_EQ(DecodeJSON(R"({"items":[{"name":"a","zz":1}]})", &o, refuse).text(),
            "json: unknown field \"zz\" at items[0]");

  // A 100000-byte key is quoted as its first 64 bytes followed by "...".
  const std::string long_key = "{\"" + std::string(100000, 'k') + "\":1}";
  EXPECT_EQ(DecodeJSON(long_key, &o, refuse).text(),
            "json: unknown field \"" + std::string(64, 'k') + "...\"");
  // Control characters, quotes, backslashes and non-ASCII bytes never reach the text.
  EXPECT_EQ(DecodeJSON("{\"a\\u0001\\\"\\\\\xC3\xA9"
                       "b\":1}",
                       &o, refuse)
                .text(),
            "json: unknown field \"a?????b\"");
}

TEST(DecodeJSON, TrailingData) {
  Outer o;
  // Only white space follows the value, so no trailing error.
  EXPECT_TRUE(DecodeJSON("{\"id\":\"a\"} \r\n\t", &o).ok());
  EXPECT_TRUE(DecodeJSON(R"({"id":"a"} x)", &o).Is(ErrTrailingJSONData()));
  EXPECT_TRUE(DecodeJSON(R"({"id":"a"}{"id":"b"})", &o).Is(ErrTrailingJSONData()));
  EXPECT_EQ(DecodeJSON(R"({"id":"a"} x)", &o).text(), "trailing data after JSON value");
  // The value is decoded before what follows it is judged.
  EXPECT_EQ(DecodeJSON(R"({"id":5} x)", &o).text(), "json: cannot decode number into string at id");

  const DecodeOptions first{.allow_trailing_data = true};
  Outer p;
  // With allow_trailing_data only the first value is read, and the broken text after it never
  // counts.
  EXPECT_TRUE(DecodeJSON(R"({"id":"a"}{"id":"b"} garbage {)", &p, first).ok());
  EXPECT_EQ(p.ID, "a");
}

TEST(DecodeJSON, SyntaxErrorsNameThePositionNotTheInput) {
  struct Case {
    std::string input;
    std::string want;
  };
  const Case cases[] = {
      {"", "unexpected end of JSON input"},
      {"  ", "unexpected end of JSON input"},
      {R"({"id":)", "unexpected end of JSON input"},
      {R"({"id":"secret)", "unexpected end of JSON input"},
      {R"({"id" "a"})", "json: syntax error at byte offset 8"},  // the end of the token
      {R"({"id":"a",})", "json: syntax error at byte offset 10"},
      {"{\"id\":\"secret\x01\"}", "json: syntax error at byte offset 13"},
      {"{\"id\":\"secret\xff\"}", "json: syntax error at byte offset 13"},
      {"\xEF\xBB\xBF{}", "json: syntax error at byte offset 0"},
      {R"({"id":1e400})", "json: syntax error at byte offset 10"},
      {"{/*c*/}", "json: syntax error at byte offset 1"},
  };
  for (const Case& c : cases) {
    Outer o;
    EXPECT_EQ(DecodeJSON(c.input, &o).text(), c.want) << c.input;
  }
}

TEST(DecodeJSON, RefusesDeepNestingWithoutRecursing) {
  auto nested = [](int depth) {
    // nested(d) makes the object plus d-1 arrays, d containers in all.
    return "{\"tags\":" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  Outer o;
  // At the limit the value is read (and then fails as the wrong kind).
  EXPECT_EQ(DecodeJSON(nested(kMaxJSONDepth), &o).text(),
            "json: cannot decode array into string at tags[0]");
  EXPECT_EQ(DecodeJSON(nested(kMaxJSONDepth + 1), &o).text(),
            "json: value nested deeper than 64 levels");
  // The parse stops at the 65th '[' without building anything deeper.
  EXPECT_EQ(DecodeJSON(std::string(200000, '['), &o).text(),
            "json: value nested deeper than 64 levels");
}

TEST(DecodeJSON, NestedRecordsAndLists) {
  Outer o;
  // The escapes in the second tag decode to the "<&>" of filledOuter.
  ASSERT_TRUE(DecodeJSON(R"({"id":"node-1","count":-3,"flag":true,"big":9007199254740993,)"
                         R"("tags":["a","b \u003c\u0026\u003e"],)"
                         R"("child":{"name":"child","n":7,"xs":[1,-2]},)"
                         R"("items":[{"name":"x"},{"name":"y","n":2,"xs":[3]}],)"
                         R"("extra":{"name":"extra"},"labels":{"k":"v","a":""}})",
                         &o)
                  .ok());
  EXPECT_EQ(o, filledOuter());
}

TEST(EncodeJSON, CompactInFieldOrderWithOmitEmpty) {
  // extra and labels are left out; child is written as {"name":""}, because its n and xs are
  // omitted.
  EXPECT_EQ(EncodeJSON(Outer{}),
            R"({"id":"","count":0,"flag":false,"big":0,"tags":[],"child":{"name":""},)"
            R"("items":[]})");
  EXPECT_EQ(EncodeJSON(filledOuter()),
            R"({"id":"node-1","count":-3,"flag":true,"big":9007199254740993,)"
            R"("tags":["a","b <&>"],"child":{"name":"child","n":7,"xs":[1,-2]},)"
            R"("items":[{"name":"x"},{"name":"y","n":2,"xs":[3]}],)"
            R"("extra":{"name":"extra"},"labels":{"a":"","k":"v"}})");
  EXPECT_EQ(EncodeJSONValue(Inner{"n", 1, {}}).dump(), R"({"name":"n","n":1})");
}

TEST(EncodeJSON, InvalidUTF8BecomesReplacementCharacter) {
  // The lone byte 0xff is invalid UTF-8; it is written as EF BF BD, the UTF-8 form of U+FFFD.
  Inner bad{
      "a\xff"
      "b",
      0,
      {}};
  EXPECT_EQ(EncodeJSON(bad),
            "{\"name\":\"a\xEF\xBF\xBD"
            "b\"}");
}

TEST(EncodeJSON, RoundTrips) {
  const Outer want = filledOuter();
  Outer got;
  ASSERT_TRUE(DecodeJSON(EncodeJSON(want), &got).ok());
  EXPECT_EQ(got, want);

  // The envelope encodes with Inner's keys flat between "v" and "sig", and decodes back to the
  // same value.
  const Envelope env{"relay-x-v2", Inner{"rec", 5, {}}, "ed25519:abc"};
  const std::string text = EncodeJSON(env);
  EXPECT_EQ(text, R"({"v":"relay-x-v2","name":"rec","n":5,"sig":"ed25519:abc"})");
  Envelope back;
  ASSERT_TRUE(DecodeJSON(text, &back).ok());
  EXPECT_EQ(back, env);
}

}  // namespace
}  // namespace dpwire
