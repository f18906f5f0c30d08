/*
 * Checks the writer's output byte for byte against what Go's encoding/json writes. It covers
 * string escapes, indented and compact documents, top-level scalars and empty containers. A JSON
 * parser reads an indented document back as a check on the escapes.
 */
#include "node/base/json_writer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace base {
namespace {

std::string jsonQuoted(std::string_view s) {
  std::string out;
  AppendJsonString(out, s);
  return out;
}

// Expected values are what Go's encoding/json writes for the same strings.
TEST(JsonStringTest, EscapesAsGo) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"a<b>c&d", R"("a\u003cb\u003ec\u0026d")"},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string("\x00\x01\x08\x0c\x1f", 5), R"("\u0000\u0001\u0008\u000c\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"caf\xc3\xa9 \xe2\x80\xa6 \xc2\xb7", "\"caf\xc3\xa9 \xe2\x80\xa6 \xc2\xb7\""},
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
      {"bad\xff!", R"("bad\ufffd!")"},
      {"\xe2\x82", R"("\ufffd\ufffd")"},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},
  };
  for (const Case& c : cases) EXPECT_EQ(jsonQuoted(c.in), c.want) << c.want;
  // With escape_html false, <, & and > pass through unescaped.
  std::string no_html;
  AppendJsonString(no_html, "<&>", false);
  EXPECT_EQ(no_html, R"("<&>")");
}

// Nested objects and arrays, empty containers, a negative number and an escaped key, all in one
// document, to check commas, indent depth and the {} and [] forms.
TEST(JsonWriterTest, IndentedAsMarshalIndent) {
  JsonWriter w;
  w.BeginObject();
  w.Field("schema", "velmo-korvex/desktop-node-status@1");
  w.Field("pid", 42);
  w.Field("identity_created", false);
  w.Key("admission");
  w.BeginObject();
  w.Field("state", "unknown");
  w.EndObject();
  w.Field("serving", std::vector<std::string>{});
  w.Key("empty");
  w.BeginObject();
  w.EndObject();
  w.Field("profiles", std::vector<std::string>{"probe.v1", "relay.v2"});
  w.Key("peers");
  w.BeginArray();
  w.BeginObject();
  w.Field("rtt_ms", std::int64_t{-3});
  w.Key("hello");
  w.BeginObject();
  w.Field("a&b", "x");
  w.EndObject();
  w.EndObject();
  w.EndArray();
  w.Key("nothing");
  w.Null();
  w.EndObject();
  ASSERT_TRUE(w.Complete());
  EXPECT_EQ(w.str(), R"({
  "schema": "velmo-korvex/desktop-node-status@1",
  "pid": 42,
  "identity_created": false,
  "admission": {
    "state": "unknown"
  },
  "serving": [],
  "empty": {},
  "profiles": [
    "probe.v1",
    "relay.v2"
  ],
  "peers": [
    {
      "rtt_ms": -3,
      "hello": {
        "a\u0026b": "x"
      }
    }
  ],
  "nothing": null
})");
  // A JSON reader gets the original texts back.
  const auto parsed = nlohmann::json::parse(w.str());
  EXPECT_EQ(parsed["peers"][0]["hello"]["a&b"], "x");
}

TEST(JsonWriterTest, CompactAsMarshal) {
  // An empty indent gives compact output with no blanks after colons.
  JsonWriter w("");
  w.BeginObject();
  w.Field("id", "0123456789abcdef");
  w.Field("list", std::vector<std::string>{"a", "b"});
  w.Key("e");
  w.BeginArray();
  w.EndArray();
  // 2^53+1 is written exactly, with no rounding to a double.
  w.Field("n", std::int64_t{9007199254740993});
  w.EndObject();
  EXPECT_EQ(w.Take(), R"({"id":"0123456789abcdef","list":["a","b"],"e":[],"n":9007199254740993})");
}

TEST(JsonWriterTest, TopLevelScalarsAndEmptyContainers) {
  JsonWriter a;
  a.BeginArray();
  a.EndArray();
  EXPECT_EQ(a.str(), "[]");
  JsonWriter b;
  b.Uint(18446744073709551615u);
  EXPECT_EQ(b.str(), "18446744073709551615");
  JsonWriter c;
  // A writer that has written nothing is not complete, because its output is empty.
  EXPECT_FALSE(c.Complete());
}

}  // namespace
}  // namespace base
