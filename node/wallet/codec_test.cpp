/*
 * Checks the key file codecs against fixed cases. Hex decoding must accept either case and fail
 * with texts that carry only an offset. Base64 must round-trip the foo/foobar vectors and refuse
 * malformed text at the offending input byte.
 */
#include "node/wallet/codec.h"

#include <gtest/gtest.h>

namespace wallet {
namespace {

TEST(HexDecodeSecretTest, DecodesEitherCaseAndNamesOnlyOffsets) {
  // "aB" mixes cases inside one byte, so upper and lower digits must map to the same nibbles: it
  // decodes to 0xab.
  auto ok = hexDecodeSecret("00aBfF");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(dpwire::Bytes(ok->span().begin(), ok->span().end()), (dpwire::Bytes{0x00, 0xab, 0xff}));

  struct Case {
    const char* in;
    const char* want;
  };
  // A space is not skipped the way base64 skips line breaks. In "0 12" it is an invalid digit at
  // offset 1, and the expected text names only that offset, never the character.
  const Case cases[] = {
      {"abc", "encoding/hex: odd length hex string"},
      {"abzz", "encoding/hex: invalid byte at offset 2"},
      {"abcdeg", "encoding/hex: invalid byte at offset 5"},  // invalid wins over odd
      {"0 12", "encoding/hex: invalid byte at offset 1"},
  };
  for (const Case& c : cases) {
    auto r = hexDecodeSecret(c.in);
    ASSERT_FALSE(r.ok()) << c.in;
    EXPECT_EQ(r.error().text(), c.want) << c.in;
  }
}

TEST(Base64Test, EncodesPaddedStandardAlphabet) {
  // Each vector is checked both ways: the encoder must give the text exactly, and decoding that
  // text must give back the bytes. "\xfb\xff" splits into the 6-bit groups 62, 63 and 60, so it
  // covers '+' and '/', the two characters that set the standard alphabet apart.
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xfb\xff", "+/8="},
  };
  for (const auto& [plain, text] : vectors) {
    // The std::string is viewed as unsigned bytes in place, so the encoder sees the raw values,
    // including those above 0x7f.
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(plain.data()),
                                        plain.size());
    EXPECT_EQ(base64Encode(bytes), text);
    auto back = base64Decode(text);
    ASSERT_TRUE(back.ok()) << text;
    EXPECT_EQ(std::string(back->begin(), back->end()), plain);
  }
}

TEST(Base64Test, DecodeSkipsLineBreaksAndRefusesTheRest) {
  // Both CRLF and a bare LF are dropped, a trailing one included, so wrapped text decodes to the
  // same bytes as unwrapped.
  auto wrapped = base64Decode("Zm9v\r\nYmFy\n");
  ASSERT_TRUE(wrapped.ok());
  EXPECT_EQ(std::string(wrapped->begin(), wrapped->end()), "foobar");

  struct Case {
    const char* in;
    const char* want;
  };
  // A short tail ("Zm9", "Zg") is refused at offset 0, the start of its unfinished quantum. "Z==="
  // fails at 1 where the padding begins too early. "Zg==Zg==" fails at 4, the first byte after the
  // padding.
  const Case cases[] = {
      {"Zm9", "illegal base64 data at input byte 0"},  // unpadded tail
      {"Zg", "illegal base64 data at input byte 0"},
      {"Zm9v!A==", "illegal base64 data at input byte 4"},
      {"Zm-v", "illegal base64 data at input byte 2"},  // URL alphabet is not standard
      {"Z===", "illegal base64 data at input byte 1"},
      {"Zg=x", "illegal base64 data at input byte 3"},
      {"Zg==Zg==", "illegal base64 data at input byte 4"},  // nothing after padding
      {"Zm 9v", "illegal base64 data at input byte 2"},
  };
  for (const Case& c : cases) {
    auto r = base64Decode(c.in);
    ASSERT_FALSE(r.ok()) << c.in;
    EXPECT_EQ(r.error().text(), c.want) << c.in;
  }
}

}  // namespace
}  // namespace wallet
