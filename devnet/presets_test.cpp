/*
 * Tests the preset writers against a real control plane, started anew for each test in SetUp, and
 * writes into a temporary folder per test. One test runs the written network preset through the
 * daemon's own LoadNetwork, both with and without owner binding. Another parses the probe preset
 * as plain JSON, checks its exact key set, checks that it agrees with the network preset, and
 * compares the copied CA byte for byte. The last checks that writing into a folder that does not
 * exist fails.
 */
#include "devnet/presets.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "node/desktopnode/follow/network_preset.h"
#include "testsupport/temp_dir.h"

namespace devnet {
namespace {

// Collects only the top-level keys, so comparing sets catches both missing keys and extra ones.
std::set<std::string> keysOf(const nlohmann::json& doc) {
  std::set<std::string> keys;
  for (const auto& item : doc.items()) keys.insert(item.key());
  return keys;
}

class PresetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto cp = ControlPlane::Start();
    // A failed ASSERT in SetUp ends the test before the test body can use an empty cp_.
    ASSERT_TRUE(cp.ok()) << cp.error().text();
    cp_ = std::move(*cp);
  }
  std::unique_ptr<ControlPlane> cp_;
  testsupport::TempDir dir_;
};

// The daemon's own strict reader is the judge of the network preset.
TEST_F(PresetsTest, WrittenNetworkPresetPassesTheDaemonsStrictReader) {
  // Both passes write into the same folder, so the second pass overwrites the files from the
  // first.
  for (bool owner_binding : {true, false}) {
    SCOPED_TRACE(owner_binding ? "with owner binding" : "without owner binding");
    PresetValues v = PresetValuesFor(*cp_);
    // Registry and binding page are cleared together, because the daemon turns owner binding on
    // only when both are present.
    if (!owner_binding) v.registry = v.binding_page = "";
    auto files = WritePresets(v, cp_->ca().ca_file(), dir_.path());
    ASSERT_TRUE(files.ok()) << files.error().text();
    base::Result<desktopnode::Network> net = desktopnode::LoadNetwork(files->network);
    ASSERT_TRUE(net.ok()) << net.error().text();
    EXPECT_EQ(net->Control, cp_->BaseUrl());
    EXPECT_EQ(net->Env, "development");
    EXPECT_EQ(net->DirectoryKeys, cp_->directory_keys().KeySetText());
    EXPECT_EQ(net->Keys.size(), 2u);
    EXPECT_EQ(net->OwnerBinding(), owner_binding);
    if (owner_binding) {
      EXPECT_EQ(net->Registry, cp_->BaseUrl());
      EXPECT_EQ(net->BindingPage, cp_->BaseUrl() + "/bind");
    }
  }
}

// No probe preset reader exists in the daemon yet, so its shape is checked here: exactly the
// five keys, and the env, control and directory keys the contribution driver requires to
// equal those of the network preset.
TEST_F(PresetsTest, ProbePresetHasExactlyItsKeysAndMatchesTheNetworkPreset) {
  // The env is set to something other than the "development" seen in the first test. This shows
  // that the env really passes through to both presets, rather than matching a default by chance.
  cp_->SetEnv("staging");
  auto files = WritePresets(*cp_, dir_.path());
  ASSERT_TRUE(files.ok()) << files.error().text();
  std::string net_text, probe_text, ca_text, ca_want;
  ASSERT_TRUE(testsupport::ReadFile(files->network, &net_text));
  ASSERT_TRUE(testsupport::ReadFile(files->probe_network, &probe_text));
  nlohmann::json net = nlohmann::json::parse(net_text);
  nlohmann::json probe = nlohmann::json::parse(probe_text);
  EXPECT_EQ(keysOf(probe),
            (std::set<std::string>{"schema", "env", "control", "probe_keys", "directory_keys"}));
  EXPECT_EQ(probe["schema"], "velmo-korvex/probe-network@1");
  EXPECT_EQ(probe["env"], "staging");
  EXPECT_EQ(probe["env"], net["env"]);
  EXPECT_EQ(probe["control"], net["control"]);
  EXPECT_EQ(probe["directory_keys"], net["directory_keys"]);
  EXPECT_EQ(probe["probe_keys"], cp_->probe_keys().KeySetText());
  auto probe_keys = dpwire::ParseKeySet(probe["probe_keys"].get<std::string>());
  ASSERT_TRUE(probe_keys.ok()) << probe_keys.error().text();
  EXPECT_EQ(probe_keys->size(), 2u);

  ASSERT_TRUE(testsupport::ReadFile(files->ca, &ca_text));
  ASSERT_TRUE(testsupport::ReadFile(cp_->ca().ca_file(), &ca_want));
  EXPECT_EQ(ca_text, ca_want);
}

TEST_F(PresetsTest, WritingIntoAMissingFolderFails) {
  // File("missing") names a path inside the temp folder that is never created. The CA read
  // succeeds, and the first file write then fails.
  EXPECT_FALSE(WritePresets(*cp_, dir_.File("missing")).ok());
}

}  // namespace
}  // namespace devnet
