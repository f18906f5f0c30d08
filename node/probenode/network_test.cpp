/*
 * Tests ParseNetwork with one case per check, in the order the parser applies them, and tests
 * LoadNetwork's file read. The preset helper builds a valid document, and each case overrides the
 * one field it breaks. Expected texts that carry decoder wording end in "*" and are compared only
 * as prefixes.
 */
#include "node/probenode/network.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/temp_dir.h"

namespace probenode {
namespace {

// One key set used for both probe_keys and directory_keys; the success checks look it up under
// "cp".
constexpr char kKey[] =
    "cp=ed25519:0x140ec54989a83df770ce82bd3ec82af2aff48ffc9776f4ac181f8a3e7765512d";

// Arguments are spliced into the JSON unescaped, so they must not contain quotes. The extra text
// lands after directory_keys and before the closing brace, which is how a sixth key is added.
std::string preset(std::string env = "staging", std::string control = "https://cp.example",
                   std::string probe = kKey, std::string dir = kKey, std::string extra = "") {
  return "{\"schema\":\"velmo-korvex/probe-network@1\",\"env\":\"" + env + "\",\"control\":\"" +
         control + "\",\"probe_keys\":\"" + probe + "\",\"directory_keys\":\"" + dir + "\"" +
         extra + "}";
}

// The schema case sends only a schema field yet gets the schema error, not a missing-field error.
// So decoding accepts absent fields, and the order of the checks decides which text appears.
TEST(ParseNetworkTest, ChecksInOrder) {
  struct Case {
    const char* name;
    std::string data;
    std::string err;  // "" for success; a text ending in "*" is a prefix
  };
  const Case cases[] = {
      {"valid", preset(), ""},
      {"trailing blanks and newlines", preset() + " \n\t\n", ""},
      {"sixth key", preset("staging", "https://cp.example", kKey, kKey, ",\"extra\":\"x\""),
       "probe network: *"},
      {"second object", preset() + "{}", "probe network: trailing data"},
      {"stray bracket", preset() + "]", "probe network: trailing data"},
      {"not JSON", "schema", "probe network: *"},
      {"wrong type", R"({"schema":1})", "probe network: *"},
      {"schema", R"({"schema":"velmo-korvex/probe-network@2"})",
       "probe network: schema must be velmo-korvex/probe-network@1"},
      {"env", preset("test"), "probe network: env must be development, staging or production"},
      {"trailing slash", preset("staging", "https://cp.example/"),
       "probe network: control must be a base URL without a trailing slash"},
      {"query", preset("staging", "https://cp.example?a=1"),
       "probe network: control must be a base URL without a trailing slash"},
      {"http", preset("staging", "http://cp.example"),
       "probe network: the control plane must be https"},
      {"empty probe keys", preset("staging", "https://cp.example", ""),
       "probe network: probe_keys: key set is empty"},
      {"bad directory keys", preset("staging", "https://cp.example", kKey, "nonsense"),
       "probe network: directory_keys: *"},
  };
  for (const Case& c : cases) {
    base::Result<Network> n = ParseNetwork(c.data);
    if (c.err.empty()) {
      // Every success case keeps env "staging" and kKey, so the same field checks fit each of
      // them.
      ASSERT_TRUE(n.ok()) << c.name << ": " << n.error().text();
      EXPECT_EQ(n->Env, "staging") << c.name;
      EXPECT_EQ(n->ProbeKeys, kKey) << c.name;
      ASSERT_TRUE(n->probeKeys && n->dirKeys) << c.name;
      EXPECT_NE(n->probeKeys->Lookup("cp"), nullptr) << c.name;
      continue;
    }
    ASSERT_FALSE(n.ok()) << c.name;
    // A "*" expectation drops the star and checks that the error starts with the remaining text.
    if (c.err.back() == '*') {
      EXPECT_TRUE(n.error().text().starts_with(c.err.substr(0, c.err.size() - 1)))
          << c.name << ": " << n.error().text();
    } else {
      EXPECT_EQ(n.error().text(), c.err) << c.name;
    }
  }
}

// The refusal of an unknown key keeps the decoder text, which names the offending key "extra".
TEST(ParseNetworkTest, UnknownKeyNamesTheDecoderError) {
  base::Result<Network> n =
      ParseNetwork(preset("staging", "https://cp.example", kKey, kKey, ",\"extra\":\"x\""));
  ASSERT_FALSE(n.ok());
  EXPECT_NE(n.error().text().find("extra"), std::string::npos) << n.error().text();
}

TEST(LoadNetworkTest, ReadsTheFileOrWrapsTheReadError) {
  testsupport::TempDir dir;
  ASSERT_TRUE(testsupport::WriteFile(dir.File("probe.json"), preset()));
  base::Result<Network> n = LoadNetwork(dir.File("probe.json"));
  ASSERT_TRUE(n.ok()) << n.error().text();
  EXPECT_EQ(n->Control, "https://cp.example");

  base::Result<Network> missing = LoadNetwork(dir.File("none.json"));
  ASSERT_FALSE(missing.ok());
  // The missing file's error is wrapped as "probe network: " and then the reader's "open " text.
  EXPECT_TRUE(missing.error().text().starts_with("probe network: open ")) << missing.error().text();
}

}  // namespace
}  // namespace probenode
