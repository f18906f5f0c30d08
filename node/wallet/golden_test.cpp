// The key files of testdata/golden, written by an independent implementation (Python's
// cryptography), read and rewritten byte for byte.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "node/dpwire/golden_testutil.h"
#include "node/wallet/key_file.h"
#include "node/wallet/wallet.h"

namespace wallet {
namespace {

using namespace std::chrono;

using dpwire::goldenPath;

// The file is read in binary mode so its line endings stay as written for the byte-for-byte
// comparisons. A file that cannot be opened yields an empty string rather than an error, which
// SetUp turns into a test failure.
std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each "%s" is replaced in order by the next argument, so expected error texts can embed the path
// this run actually uses.
std::string formatted(std::string format, const std::vector<std::string>& args) {
  for (const std::string& arg : args) format.replace(format.find("%s"), 2, arg);
  return format;
}

// The createdAt value the golden files carry; the writers need it to reproduce them exactly.
const system_clock::time_point kCreated =
    sys_days{year{2026} / January / 1} + hours{10} + minutes{33};

class GoldenWalletTest : public ::testing::Test {
 protected:
  // The expectations are keyed by golden file name. Each entry holds the node id, the public hex,
  // the seed and an optional password.
  void SetUp() override {
    std::string text = readText(goldenPath("wallet_expect.json"));
    ASSERT_FALSE(text.empty()) << "missing testdata/golden/wallet_expect.json";
    expect_ = nlohmann::json::parse(text);
  }
  nlohmann::json expect_;
};

TEST_F(GoldenWalletTest, EveryFormLoadsToItsNodeId) {
  // Exactly four files are expected. An entry passes its password only when that field is a
  // string.
  ASSERT_EQ(expect_.size(), 4u);
  for (const auto& [name, want] : expect_.items()) {
    SCOPED_TRACE(name);
    std::optional<std::string> password;
    if (want["password"].is_string()) password = want["password"].get<std::string>();
    auto pair = Load(goldenPath(name), password);
    ASSERT_TRUE(pair.ok()) << pair.error().text();
    EXPECT_EQ("0x" + dpwire::HexEncode(pair->public_key), want["node_id"]);
    EXPECT_EQ(dpwire::HexEncode(pair->public_key), want["public_hex"]);
    // The first 32 bytes of the private key are the Ed25519 seed.
    EXPECT_EQ(dpwire::HexEncode(pair->private_key.span().first(32)), want["seed"]);
  }
}

TEST_F(GoldenWalletTest, EncryptedFormRefusesMissingAndWrongPasswords) {
  const auto& want = expect_["wallet_v3.json"];
  const std::string path = goldenPath("wallet_v3.json");
  auto none = Load(path, std::nullopt);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().text(),
            formatted(want["no_password_error_format"], {path, want["password_variable"]}));
  auto wrong = Load(path, want["wrong_password"].get<std::string>());
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().text(), formatted(want["wrong_password_error_format"], {path}));
}

TEST_F(GoldenWalletTest, WriterReproducesTheFilesByteForByte) {
  const std::string v2_text = readText(goldenPath("wallet_v2.json"));
  auto v2 = parseKeyFile("v2", v2_text, std::nullopt);
  ASSERT_TRUE(v2.ok());
  EXPECT_EQ(encodeV2Body(*v2, kCreated).str(), v2_text);

  const std::string v3_text = readText(goldenPath("wallet_v3.json"));
  const auto& want = expect_["wallet_v3.json"];
  const std::string password = want["password"];
  auto v3 = parseKeyFile("v3", v3_text, password);
  ASSERT_TRUE(v3.ok());
  auto file = nlohmann::json::parse(v3_text);
  V3Settings settings;  // the writer's own Argon2id settings, with the file's salt and nonce
  // Reusing the file's own salt and nonce removes all randomness, which is the only way the sealed
  // output can match the file.
  settings.salt = *dpwire::HexDecode(file["kdfParams"]["salt"].get<std::string>());
  settings.nonce = *dpwire::HexDecode(file["nonce"].get<std::string>());
  AesKey key;
  // Checking the derived key on its own tells a KDF mismatch apart from a difference in layout.
  ASSERT_TRUE(deriveArgon2id(password, settings.salt, settings.kdf, key.span()).ok());
  EXPECT_EQ(dpwire::HexEncode(key.span()), want["argon2id_key_hex"]);
  auto written = encryptV3BodyWith(*v3, password, settings, kCreated);
  ASSERT_TRUE(written.ok());
  EXPECT_EQ(*written, v3_text);
}

}  // namespace
}  // namespace wallet
