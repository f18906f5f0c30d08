/*
 * Checks the key file codec against fixed texts for one seed and its public key. kV2 and kV3 are
 * the reference texts, and `replaced` makes damaged copies of them. Each case runs `parseKeyFile`
 * on text held in memory and compares the whole error text. The tests cover reading all three
 * forms, writing the exact byte layout, the order of the password checks, and the rule that no
 * error text echoes key material.
 */
#include "node/wallet/key_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace wallet {
namespace {

using namespace std::chrono;

// Used only inside error texts, because `parseKeyFile` takes the file's text directly and no file
// is opened.
constexpr std::string_view kPath = "/k/wallet";
// Seed 01..20 and the public key it derives (computed with another Ed25519 implementation).
constexpr std::string_view kSeedHex =
    "0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20";
constexpr std::string_view kPubHex =
    "79b5562e8fe654f94078b112e8a98ba7901f853ae695bed7e0e3910bad049664";
// Neither the seed nor its public key. It is used to make the two halves of a private key
// disagree, or to pair the seed with a public key it does not derive.
constexpr std::string_view kOtherHex =
    "abababababababababababababababababababababababababababababababab";
// The password that opens kV3. The cases also use "wrong horse", which must fail as a failed
// decrypt.
constexpr std::string_view kPassword = "correct horse";

// The v2 and v3 texts of that key. The v3 one, salt, nonce and cipher text included, was made
// with Python's cryptography (Argon2id time 2, memory 64 KiB, 2 lanes; AES-256-GCM).
const std::string kV2 = std::string(R"({
  "version": 2,
  "type": "velmo-korvex-node-wallet",
  "algorithm": "ed25519",
  "publicKey": ")") + std::string(kPubHex) +
                        R"(",
  "privateKey": ")" + std::string(kSeedHex) +
                        std::string(kPubHex) + R"(",
  "createdAt": "2026-03-01T10:33:00Z"
}
)";
// Its salt and nonce are the ones katSettings returns, so the writer can reproduce this text byte
// for byte.
const std::string kV3 = std::string(R"({
  "version": 3,
  "type": "velmo-korvex-node-wallet",
  "algorithm": "ed25519",
  "publicKey": ")") + std::string(kPubHex) +
                        R"(",
  "kdf": "argon2id",
  "kdfParams": {
    "time": 2,
    "memory": 64,
    "threads": 2,
    "keyLength": 32,
    "salt": "000102030405060708090a0b0c0d0e0f"
  },
  "cipher": "aes-256-gcm",
  "nonce": "a0a1a2a3a4a5a6a7a8a9aaab",
  "cipherText": "yrkSn5AlPfdYVsAr7ZlL7ahqrKKQsEE4H6zMOtaUZZZEuvbwNU62N5FPWS2M+POct/KZeEYtFbuEFqdl2VaEAMTXiI1cmysDAjziZLtghtk=",
  "createdAt": "2026-03-01T10:33:00Z"
}
)";

// The cast to unsigned char keeps std::toupper from getting a negative char, which is undefined.
std::string upper(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return std::toupper(c); });
  return out;
}

// Replaces only the first match. kPubHex occurs twice in kV2, first in publicKey and then as the
// tail of privateKey, so a swap of kPubHex touches only the publicKey field. A miss fails the test
// and returns the text unchanged.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Sits 900 ms past a whole second, so a rounding formatter would show :01Z where the flooring one
// shows :00Z.
system_clock::time_point at103300point9() {
  return sys_days{year{2026} / March / 1} + hours{10} + minutes{33} + milliseconds{900};
}

// The private key is the seed hex followed by the public hex, 64 bytes in all. The defaults give
// the matching pair, and passing kOtherHex gives a pair that does not derive.
KeyPair testPair(std::string_view seed_hex = kSeedHex, std::string_view pub_hex = kPubHex) {
  KeyPair pair;
  auto pub = *dpwire::HexDecode(pub_hex);
  std::copy(pub.begin(), pub.end(), pair.public_key.begin());
  pair.private_key =
      dpwire::SecretBytes(*dpwire::HexDecode(std::string(seed_hex) + std::string(pub_hex)));
  return pair;
}

// The Argon2id parameters (2, 64, 2, 32), salt and nonce are those written in kV3, which makes
// encryptV3BodyWith deterministic.
V3Settings katSettings() {
  return V3Settings{KdfParams{2, 64, 2, 32}, *dpwire::HexDecode("000102030405060708090a0b0c0d0e0f"),
                    *dpwire::HexDecode("a0a1a2a3a4a5a6a7a8a9aaab")};
}

// An ASSERT here returns only from this helper; the calling test keeps running its next line.
void expectPair(const base::Result<KeyPair>& got) {
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ(dpwire::HexEncode(got->public_key), kPubHex);
  EXPECT_EQ(dpwire::HexEncode(got->private_key.span()),
            std::string(kSeedHex) + std::string(kPubHex));
}

TEST(KeyFileTest, ReadsAllThreeForms) {
  std::optional<std::string> pw{std::string(kPassword)};
  // v1: upper-case hex with surrounding white space.
  expectPair(parseKeyFile(kPath, " \t" + upper(std::string(kSeedHex) + std::string(kPubHex)) + "\n",
                          std::nullopt));
  expectPair(parseKeyFile(kPath, kV2, std::nullopt));
  // Only the publicKey field is upper-cased, because `replaced` swaps just the first match; hex
  // case is accepted there too.
  expectPair(parseKeyFile(kPath, replaced(kV2, kPubHex, upper(kPubHex)), std::nullopt));
  // Other keys are ignored and null fields count as absent.
  expectPair(parseKeyFile(kPath, replaced(kV2, "{\n", "{\"note\": [1, {}], \"createdAt\": null,\n"),
                          std::nullopt));
  expectPair(parseKeyFile(kPath, kV3, pw));
  // The password does not matter to the unencrypted forms.
  expectPair(parseKeyFile(kPath, kV2, pw));
}

// The v3 text can be compared exactly only because katSettings fixes the salt and nonce that
// encryptV3Body would otherwise draw at random.
TEST(KeyFileTest, WritesTheFixedLayout) {
  EXPECT_EQ(encodeV2Body(testPair(), at103300point9()).str(), kV2);
  auto v3 = encryptV3BodyWith(testPair(), kPassword, katSettings(), at103300point9());
  ASSERT_TRUE(v3.ok()) << v3.error().text();
  EXPECT_EQ(*v3, kV3);
}

// The 0.9 s fraction is floored away, and the zero time_point prints as the Unix epoch.
TEST(KeyFileTest, CreatedAtHasWholeSecondsInUtc) {
  EXPECT_EQ(formatCreatedAt(at103300point9()), "2026-03-01T10:33:00Z");
  EXPECT_EQ(formatCreatedAt(system_clock::time_point{}), "1970-01-01T00:00:00Z");
}

// Each call draws its own salt and nonce, so two bodies of the same key, password and time differ.
// The writer's default KDF parameters (time 3, memory 65536 KiB, threads 4) must still appear in
// the text.
TEST(KeyFileTest, EncryptV3BodyRoundTripsWithFreshSaltAndNonce) {
  auto a = encryptV3Body(testPair(), "pw", at103300point9());
  auto b = encryptV3Body(testPair(), "pw", at103300point9());
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_NE(*a, *b);
  EXPECT_NE(
      a->find("\"time\": 3,\n    \"memory\": 65536,\n    \"threads\": 4,\n    \"keyLength\": 32,"),
      std::string::npos);
  // A text from the random path must still parse back to the same pair.
  expectPair(parseKeyFile(kPath, *a, std::string("pw")));
}

// A password that is absent and one that is empty give the same "not set" error. A wrong password
// gives a decrypt error. A bad cipher is reported even with no password.
TEST(KeyFileTest, PasswordProblems) {
  struct Case {
    std::string text;
    std::optional<std::string> password;
    std::string want;
  };
  const std::string not_set =
      "wallet: /k/wallet is encrypted (v3) but VELMO_WALLET_PASSWORD is not set \xE2\x80\x94 "
      "export the password and retry";
  const Case cases[] = {
      {kV3, std::nullopt, not_set},
      {kV3, std::string(), not_set},
      {kV3, std::string("wrong horse"),
       "wallet: /k/wallet: decrypt failed \xE2\x80\x94 wrong password?"},
      // The format checks come before the password is asked for.
      {replaced(kV3, "aes-256-gcm", "aes-128-gcm"), std::nullopt,
       "wallet: /k/wallet: unsupported cipher \"aes-128-gcm\""},
  };
  // ASSERT_FALSE stops the whole test at the first case that parses, so the later cases then go
  // unchecked.
  for (const Case& c : cases) {
    auto got = parseKeyFile(kPath, c.text, c.password);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().text(), c.want);
  }
}

// Every case is given the right password, so each failure comes from the text alone and never from
// a missing or wrong password.
TEST(KeyFileTest, RefusesDamagedAndHostileFiles) {
  // 128 hex characters, the v1 form of the 64-byte private key.
  const std::string v1 = std::string(kSeedHex) + std::string(kPubHex);
  const std::string priv_hex = v1;
  struct Case {
    const char* name;
    std::string text;
    std::string want;  // after "wallet: /k/wallet"; a trailing '*' matches any rest
  };
  // Worked sizes: substr(0, 124) leaves 124 hex characters, that is 62 bytes. "v1 bad hex inside"
  // puts an 'x' at character 70, which the decoder reports as offset 70. For "type carrying the
  // seed" the echoed type is cut to 16 characters followed by "...".
  const Case cases[] = {
      {"empty", " \n\t", " is empty"},
      {"v1 bad hex", "zz" + v1.substr(2), ": hex decode: encoding/hex: invalid byte at offset 0"},
      {"v1 bad hex inside", v1.substr(0, 70) + "x" + v1.substr(71),
       ": hex decode: encoding/hex: invalid byte at offset 70"},
      {"v1 short", v1.substr(0, 124), ": expected 64 byte private key, got 62"},
      {"v1 public half not the seed's", std::string(kSeedHex) + std::string(kOtherHex),
       ": private key seed does not match its public key"},
      {"truncated", kV2.substr(0, 150), ": malformed JSON: json: syntax error at byte *"},
      {"not json", "{" + v1, ": malformed JSON: json: syntax error at byte 2"},
      {"version 1", replaced(kV2, "\"version\": 2", "\"version\": 1"),
       ": unsupported version 1 (this binary expects 2 for v2)"},
      {"version absent", replaced(kV2, "\"version\": 2,", ""),
       ": unsupported version 0 (this binary expects 2 for v2)"},
      {"version fraction", replaced(kV2, "\"version\": 2", "\"version\": 2.0"),
       ": malformed JSON: json: field version is not an integer"},
      {"version exponent", replaced(kV2, "\"version\": 2", "\"version\": 2e0"),
       ": malformed JSON: json: field version is not an integer"},
      {"version above int64", replaced(kV2, "\"version\": 2", "\"version\": 9223372036854775808"),
       ": malformed JSON: json: field version is not an integer"},
      {"version text 3", replaced(kV3, "\"version\": 3", "\"version\": \"3\""),
       ": malformed JSON: json: field version is not an integer"},
      {"version 3.0 is not v3", replaced(kV3, "\"version\": 3", "\"version\": 3.0"),
       ": malformed JSON: json: field version is not an integer"},
      {"wrong type", replaced(kV2, "velmo-korvex-node-wallet", "other"),
       ": wrong type \"other\" (expected \"velmo-korvex-node-wallet\")"},
      {"type carrying the seed", replaced(kV2, "velmo-korvex-node-wallet", kSeedHex),
       ": wrong type \"0102030405060708\"... (expected \"velmo-korvex-node-wallet\")"},
      {"type not a text", replaced(kV2, "\"velmo-korvex-node-wallet\"", "7"),
       ": malformed JSON: json: field type is not a text"},
      {"algorithm", replaced(kV2, "ed25519", "rsa\\n"), ": unsupported algorithm \"rsa\\n\""},
      {"publicKey bad hex", replaced(kV2, "\"publicKey\": \"7", "\"publicKey\": \"x"),
       ": decode publicKey: encoding/hex: invalid byte at offset 0"},
      {"privateKey bad hex", replaced(kV2, "\"privateKey\": \"01", "\"privateKey\": \"0g"),
       ": decode privateKey: encoding/hex: invalid byte at offset 1"},
      {"publicKey short",
       replaced(kV2, std::string(kPubHex) + "\",\n  \"priv",
                std::string(kPubHex.substr(2)) + "\",\n  \"priv"),
       ": publicKey is 31 bytes, expected 32"},
      {"privateKey short", replaced(kV2, priv_hex, priv_hex.substr(2)),
       ": privateKey is 63 bytes, expected 64"},
      {"halves differ",
       replaced(kV2, "\"publicKey\": \"" + std::string(kPubHex),
                "\"publicKey\": \"" + std::string(kOtherHex)),
       ": publicKey does not match privateKey"},
      {"public half not the seed's",
       replaced(replaced(kV2, priv_hex, std::string(kSeedHex) + std::string(kOtherHex)),
                "\"publicKey\": \"" + std::string(kPubHex),
                "\"publicKey\": \"" + std::string(kOtherHex)),
       ": private key seed does not match its public key"},
      {"v3 wrong type", replaced(kV3, "velmo-korvex-node-wallet", "x"), ": wrong type \"x\""},
      {"v3 algorithm", replaced(kV3, "ed25519", "ed448"), ": unsupported algorithm \"ed448\""},
      {"v3 kdf", replaced(kV3, "\"argon2id\"", "\"scrypt\""), ": unsupported KDF \"scrypt\""},
      {"v3 cipher", replaced(kV3, "aes-256-gcm", "chacha20"), ": unsupported cipher \"chacha20\""},
      {"time 0", replaced(kV3, "\"time\": 2", "\"time\": 0"),
       ": bad kdfParams: time 0 is outside 1 to 10"},
      {"time 11", replaced(kV3, "\"time\": 2", "\"time\": 11"),
       ": bad kdfParams: time 11 is outside 1 to 10"},
      {"time fraction", replaced(kV3, "\"time\": 2", "\"time\": 1.5"),
       ": malformed v3 JSON: json: field kdfParams.time is not an unsigned 32-bit integer"},
      {"time negative", replaced(kV3, "\"time\": 2", "\"time\": -1"),
       ": malformed v3 JSON: json: field kdfParams.time is not an unsigned 32-bit integer"},
      {"threads 0", replaced(kV3, "\"threads\": 2", "\"threads\": 0"),
       ": bad kdfParams: threads 0 is outside 1 to 255"},
      {"threads 256", replaced(kV3, "\"threads\": 2", "\"threads\": 256"),
       ": malformed v3 JSON: json: field kdfParams.threads is not an unsigned 8-bit integer"},
      {"memory huge", replaced(kV3, "\"memory\": 64", "\"memory\": 4294967295"),
       ": bad kdfParams: memory 4294967295 KiB is outside 16 to 1048576 KiB"},
      {"memory above 32 bits", replaced(kV3, "\"memory\": 64", "\"memory\": 4294967296"),
       ": malformed v3 JSON: json: field kdfParams.memory is not an unsigned 32-bit integer"},
      {"memory exponent", replaced(kV3, "\"memory\": 64", "\"memory\": 1e3"),
       ": malformed v3 JSON: json: field kdfParams.memory is not an unsigned 32-bit integer"},
      {"memory below lanes", replaced(kV3, "\"memory\": 64", "\"memory\": 8"),
       ": bad kdfParams: memory 8 KiB is outside 16 to 1048576 KiB"},
      {"key length 16", replaced(kV3, "\"keyLength\": 32", "\"keyLength\": 16"),
       ": bad kdfParams: keyLength 16, expected 32 for aes-256-gcm"},
      {"kdfParams not an object", replaced(kV3, "\"kdfParams\": {", "\"kdfParams\": [],\n\"x\": {"),
       ": malformed v3 JSON: json: field kdfParams is not an object"},
      {"salt short", replaced(kV3, "000102030405060708090a0b0c0d0e0f", "00010203"), ": bad salt: "},
      {"salt long", replaced(kV3, "000102030405060708090a0b0c0d0e0f", std::string(130, 'a')),
       ": bad salt: longer than 64 bytes"},
      {"salt bad hex", replaced(kV3, "000102030405060708090a0b0c0d0e0f", "zz"),
       ": bad salt: encoding/hex: invalid byte at offset 0"},
      {"nonce long", replaced(kV3, "a0a1a2a3a4a5a6a7a8a9aaab", "a0d2eebaa5bcf54bff675019b79e54f3"),
       ": bad nonce length"},
      {"nonce bad hex", replaced(kV3, "a0a1a2a3a4a5a6a7a8a9aaab", "a0z6l1n3u1i5m9d7p6a0nnos"),
       ": bad nonce length"},
      {"cipherText bad base64", replaced(kV3, "\"cipherText\": \"yrkS", "\"cipherText\": \"yr-S"),
       ": bad cipherText: illegal base64 data at input byte 2"},
      {"cipherText damaged", replaced(kV3, "\"cipherText\": \"yrkS", "\"cipherText\": \"yrkT"),
       ": decrypt failed \xE2\x80\x94 wrong password?"},
      {"v3 publicKey short", replaced(kV3, kPubHex, kPubHex.substr(2)), ": bad publicKey"},
      {"v3 publicKey another key", replaced(kV3, kPubHex, kOtherHex),
       ": decrypted privateKey does not derive the stored publicKey"},
  };
  // SCOPED_TRACE labels every failure with the case name, since the texts alone hardly tell the
  // cases apart.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parseKeyFile(kPath, c.text, std::string(kPassword));
    ASSERT_FALSE(got.ok());
    const std::string& text = got.error().text();
    std::string want = "wallet: /k/wallet" + c.want;
    // The '*' form compares only a prefix. For "truncated", the byte offset depends on where the
    // 150-character cut falls.
    if (!want.empty() && want.back() == '*') {
      want.pop_back();
      EXPECT_EQ(text.substr(0, want.size()), want) << text;
    } else {
      EXPECT_EQ(text, want);
    }
    // No key material in either case: neither the seed's hex nor its second half.
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char ch) { return std::tolower(ch); });
    EXPECT_EQ(lower.find(kSeedHex), std::string::npos) << text;
    // The second 16 bytes of the seed as hex. A partial echo such as "0102030405060708" matches
    // neither search, which is why the type is cut short.
    EXPECT_EQ(lower.find(kSeedHex.substr(32)), std::string::npos) << text;
    // A bound on length limits how much of a hostile file any error can repeat.
    EXPECT_LT(text.size(), 160u) << text;
  }
}

// The writer does not check that the pair derives its key, so it seals these bad pairs. Only the
// reader's checks after decryption can then refuse them.
TEST(KeyFileTest, RefusesDecryptedKeysThatDoNotDeriveThePublicKey) {
  KeyPair halves_differ = testPair(kSeedHex, kOtherHex);
  // The private key holds the seed followed by kOtherHex, while the stored publicKey is the seed's
  // real one.
  halves_differ.public_key = testPair().public_key;       // stored publicKey is the seed's
  // The private key's second half and the stored publicKey agree, but the seed does not derive
  // them.
  KeyPair not_the_seeds = testPair(kSeedHex, kOtherHex);  // consistent halves, wrong seed
  KeyPair short_key;
  // Only the 32-byte seed is sealed, so decryption yields a blob of the wrong size.
  short_key.private_key = dpwire::SecretBytes(*dpwire::HexDecode(kSeedHex));
  struct Case {
    const char* name;
    const KeyPair* pair;
    std::string want;
  };
  const Case cases[] = {
      {"halves differ", &halves_differ,
       "decrypted privateKey does not derive the stored publicKey"},
      {"not the seed's", &not_the_seeds,
       "decrypted privateKey does not derive the stored publicKey"},
      {"32 bytes", &short_key, "decrypted blob is 32 bytes, expected 64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = encryptV3BodyWith(*c.pair, kPassword, katSettings(), at103300point9());
    ASSERT_TRUE(text.ok());
    auto got = parseKeyFile(kPath, *text, std::string(kPassword));
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().text(), "wallet: /k/wallet: " + c.want);
  }
}

}  // namespace
}  // namespace wallet
