/*
 * Each test saves a fresh key pair as node-key.json in a temp directory. The tests check that
 * LoadNodeSigner loads owner-only modes and refuses any group or other permission bit. They also
 * check that a missing file, an empty path and a file that is not a key give three different
 * errors.
 */
#include "node/probenode/node_signer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "node/dpwire/keys.h"
#include "node/probenode/errors.h"
#include "node/wallet/wallet.h"
#include "testsupport/temp_dir.h"

namespace probenode {
namespace {

class NodeSignerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base::Result<wallet::KeyPair> pair = wallet::New();
    ASSERT_TRUE(pair.ok());
    pub_ = pair->public_key;
    path_ = dir_.File("node-key.json");
    // Save returns an error on failure, so ASSERT_FALSE asserts that the save succeeded.
    ASSERT_FALSE(wallet::Save(*pair, path_, std::nullopt));
  }
  testsupport::TempDir dir_;
  std::string path_;
  std::array<std::uint8_t, dpwire::kEd25519PublicSize> pub_{};
};

TEST_F(NodeSignerTest, RefusesFilesOthersMayRead) {
  struct Case {
    unsigned mode;
    const char* err;  // nullptr: loads
  };
  // Owner read-write 0600 and owner read-only 0400 both load. Any group or other bit is refused,
  // including group execute alone (0610), and the text shows the mode in octal.
  const Case cases[] = {
      {0600, nullptr},
      {0400, nullptr},
      {0640, "probenode: node-key.json is readable by other users (mode 640); it must be 0600"},
      {0604, "probenode: node-key.json is readable by other users (mode 604); it must be 0600"},
      {0610, "probenode: node-key.json is readable by other users (mode 610); it must be 0600"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(::chmod(path_.c_str(), c.mode), 0);
    auto signer = LoadNodeSigner(path_);
    if (c.err == nullptr) {
      ASSERT_TRUE(signer.ok()) << std::oct << c.mode << ": " << signer.error().text();
      // The loaded signer must be the saved key: its NodeID equals "0x" followed by the hex of the
      // public key made in SetUp.
      EXPECT_EQ(dpwire::NodeIDOf((*signer)->Public()), "0x" + dpwire::HexEncode(pub_));
    } else {
      ASSERT_FALSE(signer.ok()) << std::oct << c.mode;
      EXPECT_EQ(signer.error().text(), c.err);
    }
  }
}

TEST_F(NodeSignerTest, MissingEmptyAndBrokenFiles) {
  auto missing = LoadNodeSigner(dir_.File("none.json"));
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(missing.error().Is(ErrNoNodeIdentity));
  EXPECT_EQ(missing.error().text(),
            "probenode: no node identity at this path \u2014 the prober uses the node's existing "
            "NodeID and never creates one");

  // An empty path is refused before any file is looked at.
  auto empty = LoadNodeSigner("");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().text(), "probenode: wallet path required");

  const std::string broken = dir_.File("broken.json");
  // "{}" with mode 0600 passes the permission check but is not a key. It therefore falls to the
  // generic "probenode: identity: " wrapping rather than ErrNoNodeIdentity.
  ASSERT_TRUE(testsupport::WriteFile(broken, "{}"));
  ASSERT_EQ(::chmod(broken.c_str(), 0600), 0);
  auto bad = LoadNodeSigner(broken);
  ASSERT_FALSE(bad.ok());
  EXPECT_FALSE(bad.error().Is(ErrNoNodeIdentity));
  EXPECT_TRUE(bad.error().text().starts_with("probenode: identity: ")) << bad.error().text();
}

}  // namespace
}  // namespace probenode
