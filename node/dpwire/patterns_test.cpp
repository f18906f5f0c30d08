/*
 * Checks each validation pattern against boundary values, then against every one of the 256 byte
 * values at the start, middle and end of otherwise valid text, and finally checks the fixed list
 * of environment names. The expected result for each byte comes from lambdas written directly from
 * the regular-expression text that Source() reports.
 */
#include "node/dpwire/patterns.h"

#include <gtest/gtest.h>

#include <string>

namespace dpwire {
namespace {

struct PatternCase {
  const Pattern* pattern;
  std::string value;
  bool want;
};

// "0x" followed by n copies of c, so hex(64) is a valid id and hex(63) or hex(65) miss by one
// digit.
std::string hex(std::size_t n, char c = 'a') { return "0x" + std::string(n, c); }

TEST(PatternsTest, MatchWholeValue) {
  // Lengths just inside and just outside each bound, wrong case, the wrong prefix and a trailing
  // line feed. For profiles, "a" plus 30 dashes is a 31-character name and passes, while "a" plus
  // 31 b's is 32 characters and fails; "a.b.v1" fails because the first dot splits it into a name
  // "a" and a version "b.v1".
  const PatternCase cases[] = {
      {&hexIDPattern, hex(64), true},
      {&hexIDPattern, "0x" + std::string(32, '0') + std::string(32, 'f'), true},
      {&hexIDPattern, hex(63), false},
      {&hexIDPattern, hex(65), false},
      {&hexIDPattern, hex(64, 'A'), false},
      {&hexIDPattern, "0X" + std::string(64, 'a'), false},
      {&hexIDPattern, hex(64) + "\n", false},
      {&hexIDPattern, hex(63) + "g", false},
      {&hex16Pattern, hex(32), true},
      {&hex16Pattern, hex(64), false},
      {&hex16Pattern, hex(31), false},
      {&sigPattern, hex(128), true},
      {&sigPattern, hex(126), false},
      {&sigPattern, hex(130), false},
      {&appPattern, "a", true},
      {&appPattern, "9", true},
      {&appPattern, "my-app2", true},
      {&appPattern, std::string(32, 'a'), true},
      {&appPattern, std::string(33, 'a'), false},
      {&appPattern, "", false},
      {&appPattern, "-", false},
      {&appPattern, "-a", false},
      {&appPattern, "a-", false},
      {&appPattern, "App", false},
      {&appPattern, "a_b", false},
      {&profilePattern, "desktop-refusal-probe.v1", true},
      {&profilePattern, "a.v9999", true},
      {&profilePattern, "a" + std::string(30, '-') + ".v1", true},
      {&profilePattern, "a" + std::string(31, 'b') + ".v1", false},
      {&profilePattern, "a.v0", false},
      {&profilePattern, "a.v01", false},
      {&profilePattern, "a.v10000", false},
      {&profilePattern, "a.v", false},
      {&profilePattern, "a.1", false},
      {&profilePattern, ".v1", false},
      {&profilePattern, "1a.v1", false},
      {&profilePattern, "a.b.v1", false},
      {&profilePattern, "a.v1.v1", false},
      {&profilePattern, "Probe.v1", false},
      {&profilePattern, "probe.v1\n", false},
      {&tokenPattern, "A-z_0.9", true},
      {&tokenPattern, std::string(64, 'k'), true},
      {&tokenPattern, std::string(65, 'k'), false},
      {&tokenPattern, "", false},
      {&tokenPattern, "a b", false},
      {&tokenPattern, "a/b", false},
      {&tokenPattern, "a=", false},
      {&tokenPattern, "caf\xc3\xa9", false},
      {&wireIntPattern, "0", true},
      {&wireIntPattern, "7", true},
      {&wireIntPattern, std::string(16, '9'), true},
      {&wireIntPattern, std::string(17, '9'), false},
      {&wireIntPattern, "", false},
      {&wireIntPattern, "00", false},
      {&wireIntPattern, "0123", false},
      {&wireIntPattern, "+1", false},
      {&wireIntPattern, "-1", false},
      {&wireIntPattern, " 1", false},
      {&wireIntPattern, "1e3", false},
      {&wireIntPattern, "1\n", false},
  };
  for (const PatternCase& c : cases) {
    EXPECT_EQ(c.pattern->Match(c.value), c.want)
        << c.pattern->Source() << " on \"" << c.value << "\"";
  }
}

// Every byte value in the middle of a value: the character classes hold exactly the bytes
// of each pattern's class, at the start, in the middle and at the end of the text.
TEST(PatternsTest, EveryByteInEachClass) {
  // These lambdas restate each class from the regular expression, independent of the table in
  // patterns.cpp.
  auto lowerHex = [](unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); };
  auto token = [](unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
           c == '_' || c == '-';
  };
  auto app = [](unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-';
  };
  for (int b = 0; b < 256; ++b) {
    // Bytes 128 to 255 become negative chars here, so this loop also covers the unsigned-char cast
    // in the lookup.
    const char c = static_cast<char>(b);
    const unsigned char u = static_cast<unsigned char>(b);
    // In a 66-character id, index 2 is the first hex digit, 33 is in the middle and 65 is the last
    // one.
    for (std::size_t at : {2u, 33u, 65u}) {
      std::string id = hex(64);
      id[at] = c;
      EXPECT_EQ(hexIDPattern.Match(id), lowerHex(u)) << b << " at " << at;
    }
    std::string sig = hex(128);
    sig[100] = c;
    EXPECT_EQ(sigPattern.Match(sig), lowerHex(u)) << b;
    EXPECT_EQ(tokenPattern.Match(std::string("a") + c + "z"), token(u)) << b;
    // A single character checks the byte both as the first and as the last character of a token.
    EXPECT_EQ(tokenPattern.Match(std::string(1, c)), token(u)) << b;
    EXPECT_EQ(appPattern.Match(std::string("a") + c + "z"), app(u)) << b;
    // The byte lands in the name part after its first letter. A "." there becomes the separator,
    // leaving "c.v1" as the version, which fails, and that matches app('.') being false.
    EXPECT_EQ(profilePattern.Match(std::string("ab") + c + "c.v1"), app(u)) << b;
    EXPECT_EQ(wireIntPattern.Match(std::string("1") + c + "2"), u >= '0' && u <= '9') << b;
  }
}

TEST(PatternsTest, EnvironmentNames) {
  EXPECT_TRUE(IsEnv("development"));
  EXPECT_TRUE(IsEnv("staging"));
  EXPECT_TRUE(IsEnv("production"));
  // Matching is exact: case, abbreviations and a trailing blank are all refused.
  for (const char* bad : {"", "Staging", "prod", "staging ", "test"}) {
    EXPECT_FALSE(IsEnv(bad)) << bad;
  }
}

}  // namespace
}  // namespace dpwire
