/*
 * Tests both preset loaders on in-memory PresetFile values, with no file system involved. It
 * checks the exact user-facing text for each way a file can fail, in the loader's order: absent,
 * unreadable, not JSON, not an object, wrong schema, then a missing or non-text key. It also
 * covers the probe preset's same-network check against the loaded network preset and the re-read
 * network file, and how signerLabel formats probe_keys. Fixtures are built from two good JSON
 * objects that are varied one key at a time.
 */
#include "desktop/core/presets.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vk {
namespace {

using nlohmann::json;

// Both fixtures share this value. The probe preset only loads when its directory_keys equal the
// network file's, so changing it in one fixture alone turns every probe case into "another
// network".
constexpr const char* kDirectoryKeys =
    "dir-1=0x1111111111111111111111111111111111111111111111111111111111111111";

// Holds keys the loader never reads (directory_keys, registry, binding_page). Loading must still
// succeed and must leave them out of NetworkPreset.
json networkJson() {
  return {{"schema", "velmo-korvex/desktop-network@2"},
          {"name", "Velmo Devnet"},
          {"network", "devnet"},
          {"env", "development"},
          {"control", "https://control.example"},
          {"directory_keys", kDirectoryKeys},
          {"registry", "https://registry.example"},
          {"binding_page", "https://velmo.example/bind"}};
}

// Agrees with networkJson and kNetwork on env, control and directory_keys, which are the three
// things ProbePreset::load compares.
json probeJson() {
  return {{"schema", "velmo-korvex/probe-network@1"},
          {"env", "development"},
          {"control", "https://control.example"},
          {"probe_keys", "probe-1=0xabc"},
          {"directory_keys", kDirectoryKeys}};
}

// Stands for a successful read: a path, the bytes and an empty readError. The json overload feeds
// the dumped text through the same path, so those cases also go through parsing.
PresetFile fileOf(const std::string& bytes) { return {"/x/share/velmo-korvex/p.json", bytes, ""}; }
PresetFile fileOf(const json& value) { return fileOf(value.dump()); }

// What loading networkJson should yield. The fields are in declaration order: schema, name,
// network, env, control.
const NetworkPreset kNetwork{"velmo-korvex/desktop-network@2", "Velmo Devnet", "devnet",
                             "development", "https://control.example"};

// Gives "(loaded)" on success, so an unexpected success compares unequal to every expected failure
// text and still prints something readable.
std::string errorOf(const std::variant<LoadedPreset<NetworkPreset>, std::string>& result) {
  const auto* text = std::get_if<std::string>(&result);
  return text ? *text : "(loaded)";
}
std::string errorOf(const std::variant<LoadedPreset<ProbePreset>, std::string>& result) {
  const auto* text = std::get_if<std::string>(&result);
  return text ? *text : "(loaded)";
}

// The path is passed through unchanged, because it is the path the caller later hands on.
TEST(NetworkPresetLoad, KeepsTheFieldsItUsesAndIgnoresTheDaemonsKeys) {
  const auto result = NetworkPreset::load(fileOf(networkJson()));
  ASSERT_TRUE(std::holds_alternative<LoadedPreset<NetworkPreset>>(result)) << errorOf(result);
  EXPECT_EQ(std::get<LoadedPreset<NetworkPreset>>(result).preset, kNetwork);
  EXPECT_EQ(std::get<LoadedPreset<NetworkPreset>>(result).path, "/x/share/velmo-korvex/p.json");
}

// Pins that of two "name" entries the later one wins. The loader does not detect duplicates; it
// keeps whatever the parser's object holds.
TEST(NetworkPresetLoad, RepeatedKeyKeepsTheLaterValue) {
  const std::string bytes =
      R"({"schema":"velmo-korvex/desktop-network@2","name":"A","name":"B","network":"n",)"
      R"("env":"development","control":"https://c.example"})";
  const auto result = NetworkPreset::load(fileOf(bytes));
  ASSERT_TRUE(std::holds_alternative<LoadedPreset<NetworkPreset>>(result)) << errorOf(result);
  EXPECT_EQ(std::get<LoadedPreset<NetworkPreset>>(result).preset.name, "B");
}

// `what` labels the case in assertion output; `text` is the exact expected message.
struct FailureCase {
  const char* what;
  PresetFile file;
  const char* text;
};

std::vector<FailureCase> networkFailures() {
  json otherSchema = networkJson();
  otherSchema["schema"] = "velmo-korvex/desktop-network@1";
  json noSchema = networkJson();
  noSchema.erase("schema");
  json numberSchema = networkJson();
  // A non-string schema is treated like an absent one. The code compares an empty name, which
  // yields "of no known schema".
  numberSchema["schema"] = 2;
  json emptySchema = networkJson();
  // An empty schema string gives the same text as no schema, because the message branches on
  // emptiness and not on presence.
  emptySchema["schema"] = "";
  // The schema is looked at first, also when a required key is missing too.
  json otherSchemaNoName = otherSchema;
  otherSchemaNoName.erase("name");
  json noControl = networkJson();
  noControl.erase("control");
  // A wrong type under a required key is reported as "not text", apart from a missing key. A null
  // counts as present but not text.
  json numberEnv = networkJson();
  numberEnv["env"] = 3;
  json nullName = networkJson();
  nullName["name"] = nullptr;
  return {
      {"no file in the bundle",
       {std::nullopt, std::nullopt, ""},
       "This app bundle has no network preset (share/velmo-korvex/network.json)."},
      {"a read error",
       {"/p", std::nullopt, "Permission denied"},
       "The network preset could not be read: Permission denied"},
      {"another schema", fileOf(otherSchema),
       "The network preset is velmo-korvex/desktop-network@1, not "
       "velmo-korvex/desktop-network@2."},
      {"another schema and a key missing", fileOf(otherSchemaNoName),
       "The network preset is velmo-korvex/desktop-network@1, not "
       "velmo-korvex/desktop-network@2."},
      {"no schema", fileOf(noSchema),
       "The network preset is of no known schema, not velmo-korvex/desktop-network@2."},
      {"a schema that is not text", fileOf(numberSchema),
       "The network preset is of no known schema, not velmo-korvex/desktop-network@2."},
      {"an empty schema", fileOf(emptySchema),
       "The network preset is of no known schema, not velmo-korvex/desktop-network@2."},
      {"a JSON array", fileOf(json::array({networkJson()})),
       "The network preset could not be read: it holds a JSON array, not an object."},
      {"a JSON text", fileOf(json("velmo-korvex/desktop-network@2")),
       "The network preset could not be read: it holds a JSON string, not an object."},
      {"not JSON", fileOf(std::string("schema = velmo")),
       "The network preset could not be read: it is not valid JSON (error at line 1, column "
       "1)."},
      {"an error on a later line", fileOf(std::string("{\n  \"schema\": x\n}")),
       "The network preset could not be read: it is not valid JSON (error at line 2, column "
       "13)."},
      {"cut short", fileOf(std::string("{\"schema\":")),
       "The network preset could not be read: it is not valid JSON: the text ends early (line "
       "1, column 11)."},
      {"trailing data", fileOf(std::string(R"({"schema":"x"}})")),
       "The network preset could not be read: it is not valid JSON (error at line 1, column "
       "15)."},
      {"an empty file", fileOf(std::string(" \n")),
       "The network preset could not be read: the file is empty."},
      {"ill-formed UTF-8", fileOf(std::string("{\"name\":\"\xff\"}")),
       "The network preset could not be read: it is not valid JSON (error at line 1, column "
       "10)."},
      {"the right schema and a key missing", fileOf(noControl),
       "The network preset could not be read: its \"control\" is missing."},
      {"the right schema and a number", fileOf(numberEnv),
       "The network preset could not be read: its \"env\" is not text."},
      {"the right schema and a null", fileOf(nullName),
       "The network preset could not be read: its \"name\" is not text."},
  };
}

// Each case runs on its own, so one wrong text does not hide the others.
TEST(NetworkPresetLoad, EachFailureHasItsText) {
  for (const FailureCase& c : networkFailures()) {
    EXPECT_EQ(errorOf(NetworkPreset::load(c.file)), c.text) << c.what;
  }
}

// A parse error would otherwise quote the last bytes read. The test checks that no part of the hex
// value leaks into the message. rfind(…, 0) == 0 is a starts-with check, since the position part
// may vary.
TEST(NetworkPresetLoad, DescribesAParseFailureWithoutQuotingTheFile) {
  const std::string secret = "0xdeadbeefdeadbeefdeadbeef";
  const std::string text = errorOf(NetworkPreset::load(fileOf("{\"directory_keys\": " + secret)));
  EXPECT_EQ(text.find("deadbeef"), std::string::npos) << text;
  EXPECT_EQ(text.rfind("The network preset could not be read: it is not valid JSON", 0), 0u);
}

// The loaded preset keeps probe_keys and directory_keys exactly as text.
TEST(ProbePresetLoad, LoadsWhenItDescribesTheSameNetwork) {
  const auto result = ProbePreset::load(fileOf(probeJson()), kNetwork, fileOf(networkJson()));
  ASSERT_TRUE(std::holds_alternative<LoadedPreset<ProbePreset>>(result)) << errorOf(result);
  EXPECT_EQ(std::get<LoadedPreset<ProbePreset>>(result).path, "/x/share/velmo-korvex/p.json");
  EXPECT_EQ(std::get<LoadedPreset<ProbePreset>>(result).preset,
            (ProbePreset{"velmo-korvex/probe-network@1", "development", "https://control.example",
                         "probe-1=0xabc", kDirectoryKeys}));
}

// A network schema inside the probe file fails as a wrong schema, not as another network, because
// readPreset's schema check runs before any comparison.
std::vector<FailureCase> probeFailures() {
  json otherSchema = probeJson();
  otherSchema["schema"] = "velmo-korvex/desktop-network@2";
  json noSchema = probeJson();
  noSchema.erase("schema");
  json noProbeKeys = probeJson();
  noProbeKeys.erase("probe_keys");
  json otherEnv = probeJson();
  otherEnv["env"] = "staging";
  json trailingSlash = probeJson();
  // control is compared as plain strings, so a trailing slash alone makes a different network.
  trailingSlash["control"] = "https://control.example/";
  json otherKeys = probeJson();
  otherKeys["directory_keys"] = "dir-2=0x22";
  // For "[", the parser points at byte 2 of a 1-byte text. That gives an offset of 1, which is at
  // the end, so the message reads "ends early" at column 2.
  return {
      {"no file in the bundle",
       {std::nullopt, std::nullopt, ""},
       "This app bundle has no probe.v1 preset (share/velmo-korvex/probe-network.json)."},
      {"a read error",
       {"/p", std::nullopt, "Is a directory"},
       "The probe.v1 preset could not be read: Is a directory"},
      {"another schema", fileOf(otherSchema),
       "The probe.v1 preset is velmo-korvex/desktop-network@2, not "
       "velmo-korvex/probe-network@1."},
      {"no schema", fileOf(noSchema),
       "The probe.v1 preset is of no known schema, not velmo-korvex/probe-network@1."},
      {"not JSON", fileOf(std::string("[")),
       "The probe.v1 preset could not be read: it is not valid JSON: the text ends early (line "
       "1, column 2)."},
      {"a number", fileOf(std::string("42")),
       "The probe.v1 preset could not be read: it holds a JSON number, not an object."},
      {"the right schema and a key missing", fileOf(noProbeKeys),
       "The probe.v1 preset could not be read: its \"probe_keys\" is missing."},
      {"another env", fileOf(otherEnv),
       "The probe.v1 preset names another network than the app's network preset."},
      {"a control that differs by a trailing slash", fileOf(trailingSlash),
       "The probe.v1 preset names another network than the app's network preset."},
      {"other directory keys", fileOf(otherKeys),
       "The probe.v1 preset names another network than the app's network preset."},
  };
}

// Every case uses the good network preset and file, so only the probe file decides each outcome.
TEST(ProbePresetLoad, EachFailureHasItsText) {
  for (const FailureCase& c : probeFailures()) {
    EXPECT_EQ(errorOf(ProbePreset::load(c.file, kNetwork, fileOf(networkJson()))), c.text)
        << c.what;
  }
}

// The network file is read once more for its directory_keys; whatever is wrong with it then
// reads as another network.
TEST(ProbePresetLoad, ANetworkFileWithoutUsableDirectoryKeysIsAnotherNetwork) {
  json noKeys = networkJson();
  noKeys.erase("directory_keys");
  json numberKeys = networkJson();
  numberKeys["directory_keys"] = 7;
  // Any of these makes the network directory_keys come back empty (nullopt). An empty optional
  // never equals the probe's string, so each case gives the mismatch text rather than a read error
  // about the network file.
  const std::vector<std::pair<const char*, PresetFile>> cases = {
      {"gone", {std::nullopt, std::nullopt, ""}},
      {"unreadable", {"/n", std::nullopt, "No such file or directory"}},
      {"not JSON", fileOf(std::string("{"))},
      {"an array", fileOf(json::array())},
      {"no directory_keys", fileOf(noKeys)},
      {"directory_keys not text", fileOf(numberKeys)},
  };
  for (const auto& [what, networkFile] : cases) {
    EXPECT_EQ(errorOf(ProbePreset::load(fileOf(probeJson()), kNetwork, networkFile)),
              "The probe.v1 preset names another network than the app's network preset.")
        << what;
  }
}

// env and control are taken from the NetworkPreset passed in, not from the file. Only
// directory_keys is read from the file, so this mismatch shows even though the file matches.
TEST(ProbePresetLoad, ComparesWithTheLoadedNetworkPresetNotTheFile) {
  NetworkPreset otherControl = kNetwork;
  otherControl.control = "https://other.example";
  EXPECT_EQ(errorOf(ProbePreset::load(fileOf(probeJson()), otherControl, fileOf(networkJson()))),
            "The probe.v1 preset names another network than the app's network preset.");
}

// 26 characters is the longest key kept whole. key27 becomes its first 18 characters
// ("0x1234567890abcdef"), an ellipsis, then its last 4 ("wxyz").
TEST(ProbePresetSignerLabel, ShowsEachEntryAsNameAndShortenedKey) {
  const std::string key26 = "0x" + std::string(24, 'a');
  const std::string key27 = "0x1234567890abcdef" + std::string(5, 'b') + "wxyz";
  ASSERT_EQ(key26.size(), 26u);
  ASSERT_EQ(key27.size(), 27u);
  // Pieces split on commas, and empty pieces are dropped. A piece is trimmed of spaces and tabs
  // and stripped of leading '=', then split at its first '='. A piece that lacks a name or a key
  // is kept verbatim and untrimmed, so " , p1=0xaa" keeps its lone " ". The accented cases count
  // characters: 20 c plus 7 é is 27 characters and is shortened, while 20 c plus 6 é is 26
  // characters (32 bytes) and is kept.
  const struct {
    std::string probeKeys;
    std::string label;
  } cases[] = {
      {"", ""},
      {"p1=" + key26, "p1 · " + key26},
      {"p1=" + key27, "p1 · 0x1234567890abcdef…wxyz"},
      {"p1=0xaa,p2=0xbb", "p1 · 0xaa, p2 · 0xbb"},
      {",,p1=0xaa,,p2=0xbb,", "p1 · 0xaa, p2 · 0xbb"},
      {" \tp1=0xaa\t , p2=0xbb", "p1 · 0xaa, p2 · 0xbb"},
      {"==p1=0xaa", "p1 · 0xaa"},
      {"p1=a=b==", "p1 · a=b=="},
      {"  bare key ", "  bare key "},
      {" p1= ", " p1= "},
      {" =0xaa", " =0xaa"},
      {" , p1=0xaa", " , p1 · 0xaa"},
      {"p1=0xaa, ,p2", "p1 · 0xaa,  , p2"},
      // Characters, not bytes, decide and are kept whole.
      {"p1=" + std::string(20, 'c') + "ééééééé", "p1 · " + std::string(18, 'c') + "…éééé"},
      {"p1=" + std::string(20, 'c') + "éééééé", "p1 · " + std::string(20, 'c') + "éééééé"},
  };
  // signerLabel reads only probeKeys, so a default preset with that one field set is enough.
  for (const auto& c : cases) {
    ProbePreset preset;
    preset.probeKeys = c.probeKeys;
    EXPECT_EQ(preset.signerLabel(), c.label) << "probe_keys: " << c.probeKeys;
  }
}

}  // namespace
}  // namespace vk
