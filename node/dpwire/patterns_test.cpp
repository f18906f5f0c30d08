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

std::string hex(std::size_t n, char c = 'a') { return "0x" + std::string(n, c); }

TEST(PatternsTest, MatchWholeValue) {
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

TEST(PatternsTest, EnvironmentNames) {
  EXPECT_TRUE(IsEnv("development"));
  EXPECT_TRUE(IsEnv("staging"));
  EXPECT_TRUE(IsEnv("production"));
  for (const char* bad : {"", "Staging", "prod", "staging ", "test"}) {
    EXPECT_FALSE(IsEnv(bad)) << bad;
  }
}

}  // namespace
}  // namespace dpwire
