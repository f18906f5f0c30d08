/*
 * Decodes hex into secret bytes and base64 into bytes, and encodes bytes as padded standard
 * base64. Two lookups map a hex digit or a base64 symbol to its value, or to -1 when it is not
 * one. On bad input each decoder returns an error naming the offset of the offending character
 * instead of partial output; the base64 decoder reads four-character groups, skips line breaks and
 * allows padding only at the very end.
 */
#include "node/wallet/codec.h"

#include <array>
#include <cstdint>
#include <vector>

namespace wallet {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

base::Error corruptBase64(std::size_t offset) {
  return base::Error::New("illegal base64 data at input byte " + std::to_string(offset));
}

}  // namespace

// For example "a" fails for odd length, while "ag" fails at offset 1 even though its length is
// even.
base::Result<dpwire::SecretBytes> hexDecodeSecret(std::string_view hex) {
  // Invalid digits are reported before an odd length, so the offset is the useful fact.
  for (std::size_t i = 0; i < hex.size(); ++i) {
    if (hexValue(hex[i]) < 0) {
      return base::Error::New("encoding/hex: invalid byte at offset " + std::to_string(i));
    }
  }
  if (hex.size() % 2 != 0) return base::Error::New("encoding/hex: odd length hex string");
  dpwire::Bytes out(hex.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Each pair gives the high nibble then the low one: "3f" is 3 << 4 | 15 = 63.
    out[i] = static_cast<std::uint8_t>(hexValue(hex[2 * i]) << 4 | hexValue(hex[2 * i + 1]));
  }
  return dpwire::SecretBytes(std::move(out));
}

base::Result<dpwire::Bytes> base64Decode(std::string_view text) {
  dpwire::Bytes out;
  // Every four characters give at most three bytes; the extra 3 covers a last group cut short.
  out.reserve(text.size() / 4 * 3 + 3);
  std::size_t pos = 0;
  // Skips CR and LF, returns -1 at the end of text, and records the returned character's offset in
  // text, line breaks included.
  auto nextChar = [&](std::size_t* offset) -> int {
    while (pos < text.size() && (text[pos] == '\r' || text[pos] == '\n')) ++pos;
    if (pos == text.size()) return -1;
    *offset = pos;
    return static_cast<unsigned char>(text[pos++]);
  };
  for (;;) {
    std::array<int, 4> quantum{};
    std::array<std::size_t, 4> offsets{};
    int n = 0;
    for (; n < 4; ++n) {
      quantum[n] = nextChar(&offsets[n]);
      if (quantum[n] < 0) break;
    }
    if (n == 0) return out;
    // A group cut short by the end of text, as in "QUJ", is reported at the group's first
    // character.
    if (n < 4) return corruptBase64(offsets[0]);
    int data = 4;  // how many of the four characters carry bits
    std::uint32_t bits = 0;
    for (int k = 0; k < 4; ++k) {
      // '=' may only be the third or fourth character, and a third '=' must be followed by a
      // fourth; data becomes the number of characters before it.
      if (quantum[k] == '=') {
        if (k < 2) return corruptBase64(offsets[k]);
        if (k == 2 && quantum[3] != '=') return corruptBase64(offsets[3]);
        data = k;
        break;
      }
      int v = base64Value(static_cast<char>(quantum[k]));
      if (v < 0) return corruptBase64(offsets[k]);
      // Each 6-bit value fills its place in a 24-bit group, from the top down.
      bits |= static_cast<std::uint32_t>(v) << (18 - 6 * k);
    }
    // Two data characters give one byte, three give two, four give three: "QQ==" is 16 << 18 | 16
    // << 12 = 0x410000, whose top byte is 0x41.
    out.push_back(static_cast<std::uint8_t>(bits >> 16));
    if (data > 2) out.push_back(static_cast<std::uint8_t>(bits >> 8));
    if (data > 3) out.push_back(static_cast<std::uint8_t>(bits));
    if (data < 4) {
      // Padding ends the text; only line breaks may follow.
      std::size_t offset = 0;
      // Anything but line breaks after padding is reported at its own offset.
      if (nextChar(&offset) >= 0) return corruptBase64(offset);
      return out;
    }
  }
}

std::string base64Encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  // Each started group of three bytes becomes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    out += kBase64Alphabet[v >> 18 & 63];
    out += kBase64Alphabet[v >> 12 & 63];
    out += kBase64Alphabet[v >> 6 & 63];
    out += kBase64Alphabet[v & 63];
  }
  std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    // One leftover byte gives two characters and "==", two leftover bytes give three characters
    // and "=".
    std::uint32_t v = bytes[i] << 16 | (rest == 2 ? bytes[i + 1] << 8 : 0);
    out += kBase64Alphabet[v >> 18 & 63];
    out += kBase64Alphabet[v >> 12 & 63];
    out += rest == 2 ? kBase64Alphabet[v >> 6 & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace wallet
