/*
 * Exercises the preset parser and loader: ParseNetwork over a shipped example and over JSON built
 * by preset(), which starts from the six required keys and replaces, drops or appends members.
 * Tables check what the decoder accepts (any key case, later duplicates winning, null as empty,
 * surrounding blanks) and what it refuses. They also check the exact text of each validation
 * refusal, in ParseNetwork's check order, and checkBindingPage on its own. LoadNetwork runs
 * against files in a temporary folder for read errors and the size bound.
 */
#include "node/desktopnode/follow/network_preset.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testsupport/temp_dir.h"

namespace desktopnode {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// A single-entry directory key set. preset() uses it as the default directory_keys, and the tests
// compare Network::DirectoryKeys against it.
constexpr char kKeys[] =
    "cp-2026-ed=ed25519:0x140ec54989a83df770ce82bd3ec82af2aff48ffc9776f4ac181f8a3e7765512d";

// A complete preset with an owner binding, as a deployment ships it.
constexpr char kValidPreset[] = R"({
  "schema": "velmo-korvex/desktop-network@2",
  "name": "Velmo Devnet",
  "network": "devnet-1",
  "env": "development",
  "control": "https://control.devnet.example:8443",
  "directory_keys": "cp-2026-ed=ed25519:0x140ec54989a83df770ce82bd3ec82af2aff48ffc9776f4ac181f8a3e7765512d",
  "registry": "https://registry.devnet.example:9443",
  "binding_page": "https://bind.devnet.example/bind"
}
)";

// Must match the parser's refusal text character for character, since the tables compare whole
// texts.
constexpr char kBindingPageText[] =
    "network preset: binding_page must be a plain https page URL (a path, no query, no "
    "fragment)";
// The second binding page text, returned only once the shape and character checks have passed and
// cleaning the path changes it.
constexpr char kDotText[] = "network preset: binding_page must be a plain path (no dot segments)";

// A preset of the six required keys with some of them replaced (nullopt drops the key) or
// added; values are JSON texts, so a test can give numbers, null or odd strings.
using Fields = std::vector<std::pair<std::string, std::optional<std::string>>>;

// No escaping is done. A caller wanting a quote or backslash inside must write the JSON escape
// itself; for example, "Velmo\\n" yields the JSON escape for a newline.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Each change replaces the value of every field with that key, keeping the key order, or is
// appended when no field matches. A nullopt value drops the key from the output. So
// preset({{"name", "null"}}) writes name as JSON null, and preset({{"comment", ...}}) adds a
// seventh member.
std::string preset(const Fields& changes = {}) {
  Fields fields = {
      {"schema", quoted("velmo-korvex/desktop-network@2")},
      {"name", quoted("Velmo Devnet")},
      {"network", quoted("devnet-1")},
      {"env", quoted("development")},
      {"control", quoted("https://control.devnet.example")},
      {"directory_keys", quoted(kKeys)},
  };
  for (const auto& change : changes) {
    bool found = false;
    for (auto& field : fields) {
      if (field.first == change.first) {
        field.second = change.second;
        found = true;
      }
    }
    if (!found) fields.push_back(change);
  }
  // The comma goes in only once something follows the opening brace, so dropped keys never leave a
  // leading or doubled comma.
  std::string out = "{";
  for (const auto& [key, value] : fields) {
    if (!value) continue;
    if (out.size() > 1) out += ",";
    out += quoted(key) + ":" + *value;
  }
  return out + "}";
}

// The shipped form includes ports on control and registry and an owner binding. The key set holds
// exactly the one entry, found by its id.
TEST(NetworkPresetTest, ParsesTheShippedForm) {
  base::Result<Network> n = ParseNetwork(kValidPreset);
  ASSERT_TRUE(n.ok()) << n.error().text();
  EXPECT_EQ(n->Schema, "velmo-korvex/desktop-network@2");
  EXPECT_EQ(n->Name, "Velmo Devnet");
  EXPECT_EQ(n->Network, "devnet-1");
  EXPECT_EQ(n->Env, "development");
  EXPECT_EQ(n->Control, "https://control.devnet.example:8443");
  EXPECT_EQ(n->DirectoryKeys, kKeys);
  EXPECT_EQ(n->Registry, "https://registry.devnet.example:9443");
  EXPECT_EQ(n->BindingPage, "https://bind.devnet.example/bind");
  EXPECT_TRUE(n->OwnerBinding());
  EXPECT_TRUE(n->Validated());
  ASSERT_NE(n->Keys.Lookup("cp-2026-ed"), nullptr);
  EXPECT_EQ(n->Keys.size(), 1u);
}

// Registry and binding_page are omitted in the encoding because they are declared kOmitEmpty. A
// default Network has an empty Keys set, which is what Validated tests.
TEST(NetworkPresetTest, WithoutOwnerBinding) {
  base::Result<Network> n = ParseNetwork(preset());
  ASSERT_TRUE(n.ok()) << n.error().text();
  EXPECT_FALSE(n->OwnerBinding());
  EXPECT_TRUE(n->Validated());
  // Written as JSON, the empty registry and binding page are left out.
  EXPECT_EQ(dpwire::EncodeJSON(*n),
            R"({"schema":"velmo-korvex/desktop-network@2","name":"Velmo Devnet",)"
            R"("network":"devnet-1","env":"development",)"
            R"("control":"https://control.devnet.example","directory_keys":")" +
                std::string(kKeys) + "\"}");
  // A record that never went through the parser is not validated.
  EXPECT_FALSE(Network{}.Validated());
}

// preset() with more members appended after its last one.
std::string appended(const std::string& members) {
  // preset() always ends in "}", so dropping that last character opens the object for more
  // members.
  std::string json = preset();
  json.pop_back();
  return json + "," + members + "}";
}

// Every accepted case must still parse to the default name with no owner binding. In the
// repeated-key case, substr(1) strips preset's opening brace, so the bad name comes first and the
// valid one later overrides it.
TEST(NetworkPresetTest, DecodingLikeThePlatformReader) {
  struct Case {
    const char* what;
    std::string json;
  };
  const Case accepted[] = {
      {"keys in other letter case",
       R"({"SCHEMA":"velmo-korvex/desktop-network@2","Name":"Velmo Devnet","NETWORK":"devnet-1",)"
       R"("Env":"development","Control":"https://control.devnet.example","Directory_Keys":")" +
           std::string(kKeys) + "\"}"},
      {"a repeated key: the later value counts", R"({"name":"bad name!",)" + preset().substr(1)},
      {"null counts as empty", appended(R"("registry":null,"binding_page":null)")},
      {"empty registry and page", appended(R"("registry":"","binding_page":"")")},
      {"blank lines after the object", preset() + "\n\n  \t\r\n"},
      {"white space before the object", "\n  " + preset()},
  };
  for (const Case& c : accepted) {
    base::Result<Network> n = ParseNetwork(c.json);
    ASSERT_TRUE(n.ok()) << c.what << ": " << n.error().text();
    EXPECT_EQ(n->Name, "Velmo Devnet") << c.what;
    EXPECT_FALSE(n->OwnerBinding()) << c.what;
  }

  // The later value also counts when it is the bad one, whatever its letter case.
  EXPECT_EQ(ParseNetwork(appended(R"("NAME":" bad")")).error().text(),
            "network preset: name is missing or malformed");
  // JSON null decodes to an empty name, so the name check, not the decoder, refuses it.
  EXPECT_EQ(ParseNetwork(preset({{"name", "null"}})).error().text(),
            "network preset: name is missing or malformed");
}

// Every decoder failure is wrapped with the "network preset: " prefix, and none is reported as
// trailing data. Unknown keys fail because ParseNetwork decodes with refuse_unknown_keys, and the
// error names the key.
TEST(NetworkPresetTest, DecoderRefusals) {
  struct Case {
    const char* what;
    std::string json;
  };
  const Case cases[] = {
      {"an extra key", preset({{"comment", quoted("shipped by hand")}})},
      {"a number for a text", preset({{"name", "5"}})},
      {"a float for a text", preset({{"env", "1.5"}})},
      {"an object for a text", preset({{"control", "{}"}})},
      {"an array", "[]"},
      {"a text", quoted("velmo-korvex/desktop-network@2")},
      {"empty input", ""},
      {"cut short", preset().substr(0, 40)},
      {"bad syntax", R"({"schema" "x"})"},
  };
  for (const Case& c : cases) {
    base::Result<Network> n = ParseNetwork(c.json);
    ASSERT_FALSE(n.ok()) << c.what;
    EXPECT_THAT(n.error().text(), StartsWith("network preset: ")) << c.what;
    EXPECT_THAT(n.error().text(), Not(HasSubstr("trailing data"))) << c.what;
  }
  EXPECT_THAT(ParseNetwork(cases[0].json).error().text(), HasSubstr("comment"));
}

// Anything other than blanks after the first complete value gives the one fixed text, including a
// second object, a stray brace or a number.
TEST(NetworkPresetTest, TrailingData) {
  const std::string cases[] = {
      preset() + preset(), preset() + "\n" + preset(), preset() + "}",
      preset() + " x",     preset() + "\n0",
  };
  for (const std::string& json : cases) {
    EXPECT_EQ(ParseNetwork(json).error().text(), "network preset: trailing data") << json;
  }
  // A refused first value is reported before what follows it.
  EXPECT_THAT(ParseNetwork(preset({{"extra", "1"}}) + "}").error().text(), HasSubstr("extra"));
}

// ParseNetwork checks in a fixed order and stops at the first failure: schema, name, network id,
// env, control shape, control scheme, directory_keys, then the registry and binding_page pairing,
// registry origin and binding page. HTTPS in upper case passes the scheme check because schemeOf
// lowers it. http fails only the scheme check, while ftp already fails the endpoint shape.
TEST(NetworkPresetTest, Checks) {
  struct Case {
    Fields changes;
    std::string error;  // "" for accepted
  };
  const std::string name_text = "network preset: name is missing or malformed";
  const std::string id_text = "network preset: network id is missing or malformed";
  const std::string env_text = "network preset: env must be development, staging or production";
  const std::string base_url_text =
      "network preset: control must be a base URL without a trailing slash";
  const std::string https_text = "network preset: the control plane must be https";
  const std::string pair_text =
      "network preset: registry and binding_page come together (both or neither)";
  const std::string origin_text =
      "network preset: registry must be an https origin (no path, no trailing slash)";
  const std::string page = quoted("https://bind.devnet.example/bind");
  // Builds the registry and binding_page changes together, since giving only one of them is
  // refused with pair_text.
  const auto owner = [&](const std::string& registry, const std::string& binding_page) {
    return Fields{{"registry", quoted(registry)}, {"binding_page", quoted(binding_page)}};
  };

  // Names of 64 and 65 characters straddle validName's limit. A registry is refused whenever
  // RegistryOrigin fails or returns anything but the text as written, as the upper-case host,
  // explicit port 443 and [0::1] cases show. Blank entries around commas in directory_keys are
  // tolerated.
  const Case cases[] = {
      {{{"schema", quoted("velmo-korvex/desktop-network@1")}},
       "network preset: schema must be velmo-korvex/desktop-network@2"},
      {{{"schema", std::nullopt}}, "network preset: schema must be velmo-korvex/desktop-network@2"},
      {{{"schema", quoted("Velmo-Korvex/desktop-network@2")}},
       "network preset: schema must be velmo-korvex/desktop-network@2"},
      // The first failing check wins.
      {{{"schema", quoted("x")}, {"name", quoted("")}},
       "network preset: schema must be velmo-korvex/desktop-network@2"},

      {{{"name", quoted(std::string(64, 'N'))}}, ""},
      {{{"name", quoted("0 Velmo._-net")}}, ""},
      {{{"name", quoted(std::string(65, 'N'))}}, name_text},
      {{{"name", std::nullopt}}, name_text},
      {{{"name", quoted(" Velmo")}}, name_text},
      {{{"name", quoted(".Velmo")}}, name_text},
      {{{"name", quoted("Velmo\\n")}}, name_text},
      {{{"name", quoted("Velmo!")}}, name_text},
      {{{"name", quoted("Velm\u00f6")}}, name_text},

      {{{"network", quoted("a")}}, ""},
      {{{"network", quoted("0")}}, ""},
      {{{"network", quoted(std::string(32, 'a'))}}, ""},
      {{{"network", quoted(std::string(33, 'a'))}}, id_text},
      {{{"network", quoted("-devnet")}}, id_text},
      {{{"network", quoted("devnet-")}}, id_text},
      {{{"network", quoted("Devnet")}}, id_text},
      {{{"network", quoted("dev_net")}}, id_text},
      {{{"network", std::nullopt}}, id_text},

      {{{"env", quoted("staging")}}, ""},
      {{{"env", quoted("production")}}, ""},
      {{{"env", quoted("Production")}}, env_text},
      {{{"env", quoted("")}}, env_text},

      {{{"control", quoted("https://control.devnet.example/v2")}}, ""},
      {{{"control", quoted("HTTPS://control.devnet.example")}}, ""},
      {{{"control", quoted("https://[::1]:8443")}}, ""},
      {{{"control", quoted("http://control.devnet.example")}}, https_text},
      {{{"control", quoted("https://control.devnet.example/")}}, base_url_text},
      {{{"control", quoted("https://control.devnet.example?x=1")}}, base_url_text},
      {{{"control", quoted("https://user@control.devnet.example")}}, base_url_text},
      {{{"control", quoted("ftp://control.devnet.example")}}, base_url_text},
      {{{"control", quoted("")}}, base_url_text},

      {{{"directory_keys", quoted("")}}, "network preset: directory_keys: key set is empty"},
      {{{"directory_keys", quoted("bogus")}},
       "network preset: directory_keys: key set entry must be <id>=<key>"},
      {{{"directory_keys", quoted(" , " + std::string(kKeys) + " ,")}}, ""},

      {owner("https://registry.devnet.example", "https://bind.devnet.example/bind"), ""},
      {owner("https://registry.devnet.example:8443", "https://bind.devnet.example/bind/"), ""},
      {owner("https://[::1]:9443", "https://[::1]:9444/bind"), ""},
      {{{"registry", quoted("https://registry.devnet.example")}}, pair_text},
      {{{"binding_page", page}}, pair_text},
      {{{"registry", quoted("")}, {"binding_page", page}}, pair_text},
      {owner("https://registry.devnet.example/", "https://bind.devnet.example/bind"), origin_text},
      {owner("https://Registry.devnet.example", "https://bind.devnet.example/bind"), origin_text},
      {owner("https://registry.devnet.example:443", "https://bind.devnet.example/bind"),
       origin_text},
      {owner("https://registry.devnet.example/v1", "https://bind.devnet.example/bind"),
       origin_text},
      {owner("http://registry.devnet.example", "https://bind.devnet.example/bind"), origin_text},
      {owner(" https://registry.devnet.example", "https://bind.devnet.example/bind"), origin_text},
      {owner("https://[0::1]", "https://bind.devnet.example/bind"), origin_text},
      // The binding page's own texts pass through unchanged.
      {owner("https://registry.devnet.example", "https://bind.devnet.example/"), kBindingPageText},
      {owner("https://registry.devnet.example", "https://bind.devnet.example/a/../bind"), kDotText},
  };
  // An empty expected error means the preset must parse. Otherwise the refusal text must match
  // exactly.
  for (const Case& c : cases) {
    const std::string json = preset(c.changes);
    base::Result<Network> n = ParseNetwork(json);
    if (c.error.empty()) {
      EXPECT_TRUE(n.ok()) << json << ": " << n.error().text();
    } else {
      ASSERT_FALSE(n.ok()) << json;
      EXPECT_EQ(n.error().text(), c.error) << json;
    }
  }
}

TEST(NetworkPresetTest, CheckBindingPage) {
  const char* accepted[] = {
      "https://bind.example/bind",        "https://bind.example/bind/",
      "https://bind.example:8443/bind",
      "https://bind.example:/bind",  // an empty port reads back as written
      "https://[::1]:8443/owner/bind",    "https://192.0.2.1/bind",
      "https://bind.example/a/b-c_d.e~f", "https://bind.example/a:b@c;d=e&f+g,h$i!j(k)*l[m]",
  };
  for (const char* text : accepted) {
    base::Error err = checkBindingPage(text);
    EXPECT_TRUE(err.ok()) << text << ": " << err.text();
  }

  const char* refused[] = {
      "",
      "https://bind.example",
      "https://bind.example/",
      "https://",
      "https:///bind",
      "https:bind.example/bind",  // opaque
      "http://bind.example/bind",
      "HTTPS://bind.example/bind",
      "Https://bind.example/bind",
      "bind.example/bind",
      "https://bind.example/bind?",
      "https://bind.example/bind?a=1",
      "https://bind.example/bind#",
      "https://bind.example/bind#top",
      "https://user@bind.example/bind",
      "https://user:pw@bind.example/bind",
      "https://@bind.example/bind",
      "https://bind.example:84x3/bind",
      "https://bind.example/b%20d",
      "https://bind.example/b%2e%2e/x",
      "https://bind.example/b d",
      "https://bind.example/b\"d",
      "https://bind.example/b'd",
      "https://bind.example/b<d>",
      "https://bind.example/b\\d",
      "https://bind.example/b`d",
      "https://bind.example/bind\n",
      "https://bind.example/b\td",
      "https://bind.example/b\x7f",
      "https://bind.example/b{d}",
      "https://bind.example/b|d",
      "https://bind.example/b^d",
      "https://bind.example/b\xc3\xbc",
      "https://b\xc3\xbc.example/bind",
      "https://bind example/bind",
      "https://bind.example\\/bind",
  };
  // All of these must fail before the dot check, so each yields the first text and never kDotText.
  for (const char* text : refused) {
    EXPECT_EQ(checkBindingPage(text).text(), kBindingPageText) << text;
  }

  // Each path differs from its cleaned form. For example, "/bind//" cleans to "/bind" and gets its
  // trailing slash back as "/bind/", which differs. "//" cleans to "/", and since that already
  // ends in a slash nothing is added, so it differs too.
  const char* dotted[] = {
      "https://bind.example/a/../bind", "https://bind.example/./bind",
      "https://bind.example//bind",     "https://bind.example/bind//",
      "https://bind.example/bind/..",   "https://bind.example/bind/.",
      "https://bind.example/..",        "https://bind.example//",
      "https://bind.example/a//b/",
  };
  for (const char* text : dotted) EXPECT_EQ(checkBindingPage(text).text(), kDotText) << text;
}

// Each test gets a fresh temporary folder from the fixture.
class LoadNetworkTest : public ::testing::Test {
 protected:
  testsupport::TempDir tmp_;
};

// A validation refusal reaches the caller exactly as ParseNetwork wrote it, with no extra prefix
// from LoadNetwork.
TEST_F(LoadNetworkTest, ReadsTheFile) {
  const std::string path = tmp_.File("network.json");
  ASSERT_TRUE(testsupport::WriteFile(path, kValidPreset));
  base::Result<Network> n = LoadNetwork(path);
  ASSERT_TRUE(n.ok()) << n.error().text();
  EXPECT_TRUE(n->OwnerBinding());

  ASSERT_TRUE(testsupport::WriteFile(path, preset({{"env", quoted("test")}})));
  EXPECT_EQ(LoadNetwork(path).error().text(),
            "network preset: env must be development, staging or production");
}

// Read failures are prefixed once with "network preset: ". A missing file fails at open, while a
// directory opens and fails at read.
TEST_F(LoadNetworkTest, ReadFailures) {
  const std::string missing = tmp_.File("missing.json");
  EXPECT_EQ(LoadNetwork(missing).error().text(),
            "network preset: open " + missing + ": no such file or directory");
  EXPECT_EQ(LoadNetwork(tmp_.path()).error().text(),
            "network preset: read " + tmp_.path() + ": is a directory");
}

TEST_F(LoadNetworkTest, SizeBound) {
  // White space after the object is allowed, so padding keeps the preset valid.
  std::string data = preset();
  // Exactly kMaxNetworkPresetBytes (1048576) bytes, the largest size the bounded read accepts.
  data.resize(kMaxNetworkPresetBytes, '\n');
  const std::string path = tmp_.File("network.json");
  ASSERT_TRUE(testsupport::WriteFile(path, data));
  EXPECT_TRUE(LoadNetwork(path).ok());

  // One byte past the bound is refused by the read before any parsing, and the message names the
  // bound.
  data += '\n';
  ASSERT_TRUE(testsupport::WriteFile(path, data));
  EXPECT_EQ(LoadNetwork(path).error().text(),
            "network preset: read " + path + ": file is larger than 1048576 bytes");
}

}  // namespace
}  // namespace desktopnode
