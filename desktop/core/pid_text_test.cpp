/*
 * Checks pidFromText against a table covering signs, leading zeros, both 32-bit limits and
 * overflow. It also covers rejected blanks, doubled or bare signs, hex, and an embedded NUL.
 */
#include "desktop/core/pid_text.h"

#include <gtest/gtest.h>

#include <string>

namespace vk {
namespace {

TEST(PidFromText, TakesADecimal32BitIntegerWithAnOptionalSignAlone) {
  const struct {
    std::string text;
    std::optional<std::int32_t> pid;
  } cases[] = {
      {"4242", 4242},
      {"+4242", 4242},
      {"-5", -5},
      {"0", 0},
      {"-0", 0},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"99999999999999999999999", std::nullopt},  // beyond 64 bits too
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-5", std::nullopt},
      {"--5", std::nullopt},
      {" 42", std::nullopt},
      {"42\n", std::nullopt},
      {"4 2", std::nullopt},
      {"0x10", std::nullopt},
      {std::string("42\0", 3), std::nullopt},
  };
  // Each failing case reports its text, and the three-byte string with the NUL reaches the parser
  // whole as a string_view.
  for (const auto& c : cases) EXPECT_EQ(pidFromText(c.text), c.pid) << c.text;
}

}  // namespace
}  // namespace vk
