#include "desktop/core/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace vk {
namespace {

// The malformed sequences are in command_line_test.cpp, with the builder that refuses them;
// here, the characters that are well-formed yet cannot stand in a desktop entry, at the
// edges of each range.
TEST(PrintableUtf8, IsWellFormedUtf8WithoutControlCharacters) {
  const struct {
    const char* what;
    std::string text;
    bool valid;
    bool printable;
  } cases[] = {
      {"a path", "/opt/velmo korvex/bin/velmo-korvex", true, true},
      {"letters beyond ASCII", "/home/jos\xc3\xa9/\xe2\x80\x94/\xf0\x9f\x99\x82", true, true},
      {"empty", "", true, true},
      {"NUL", std::string("a\0b", 3), true, false},
      {"newline", "a\nb", true, false},
      {"unit separator, the last C0", "a\x1f", true, false},
      {"space, the first after C0", " ", true, true},
      {"tilde, the last before DEL", "~", true, true},
      {"DEL", "a\x7f", true, false},
      {"U+0080, the first C1", "\xc2\x80", true, false},
      {"U+009F, the last C1", "\xc2\x9f", true, false},
      {"U+00A0, the first after C1", "\xc2\xa0", true, true},
      {"overlong NUL", "\xc0\x80", false, false},
      {"overlong C1", "\xe0\x82\x80", false, false},
      {"surrogate", "\xed\xa0\x80", false, false},
      {"cut short", "ok\xe2\x80", false, false},
      {"invalid byte", "a\xff", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.what;
    EXPECT_EQ(isPrintableUtf8(c.text), c.printable) << c.what;
  }
}

}  // namespace
}  // namespace vk
