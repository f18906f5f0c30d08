/*
 * Checks deriveArgon2id against a fixed reference key and through its library-refusal path. Also
 * checks that AES-GCM opens only unchanged text.
 */
#include "node/wallet/key_cipher.h"

#include <gtest/gtest.h>

namespace wallet {
namespace {

dpwire::Bytes unhex(std::string_view hex) { return *dpwire::HexDecode(hex); }

// Reference values made with another Argon2id implementation (Python's cryptography).
TEST(KeyCipherTest, Argon2idMatchesAnIndependentImplementation) {
  AesKey key;
  ASSERT_TRUE(deriveArgon2id("correct horse", unhex("000102030405060708090a0b0c0d0e0f"),
                             KdfParams{2, 64, 2, 32}, key.span())
                  .ok());
  EXPECT_EQ(dpwire::HexEncode(key.span()),
            "25a70f2cbb5e0dbeb50ebc737959ede1c4a78b86962931bf8ac82e63dd81eaa2");
}

TEST(KeyCipherTest, Argon2idRefusesWhatTheLibraryRefuses) {
  AesKey key;
  // 8 KiB of memory with 2 lanes is below Argon2's floor of 8 KiB per lane (16 KiB), so the
  // library refuses it.
  base::Error err =
      deriveArgon2id("pw", unhex("0001020304050607"), KdfParams{1, 8, 2, 32}, key.span());
  ASSERT_TRUE(err);
  EXPECT_EQ(err.text().rfind("argon2id: ", 0), 0u) << err.text();
}

TEST(KeyCipherTest, SealOpensOnlyUnchanged) {
  AesKey key;
  ASSERT_TRUE(
      deriveArgon2id("pw", unhex("0001020304050607"), KdfParams{1, 8, 1, 32}, key.span()).ok());
  dpwire::Bytes nonce = unhex("a0a1a2a3a4a5a6a7a8a9aaab");
  dpwire::Bytes plain(64, 0x5a);
  auto sealed = sealAesGcm(key, nonce, plain);
  ASSERT_TRUE(sealed.ok());
  // 64 plain bytes plus the 16-byte tag give 80.
  ASSERT_EQ(sealed->size(), 80u);

  auto opened = openAesGcm(key, nonce, *sealed);
  ASSERT_TRUE(opened.ok());
  ASSERT_FALSE(opened->open_failed);
  EXPECT_EQ(dpwire::Bytes(opened->plain.span().begin(), opened->plain.span().end()), plain);

  // Offsets 0 and 63 flip the first and last cipher text bytes, and 79 flips the last tag byte;
  // each must fail the tag and leave plain empty.
  for (std::size_t at : {std::size_t{0}, std::size_t{63}, std::size_t{79}}) {
    dpwire::Bytes damaged = *sealed;
    damaged[at] ^= 1;
    auto r = openAesGcm(key, nonce, damaged);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->open_failed) << at;
    EXPECT_TRUE(r->plain.empty());
  }
  // Fifteen bytes are one short of a tag, which must count as open_failed, not as an error.
  auto short_text = openAesGcm(key, nonce, dpwire::Bytes(15));
  ASSERT_TRUE(short_text.ok());
  EXPECT_TRUE(short_text->open_failed);
}

}  // namespace
}  // namespace wallet
