#include "node/base/text.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace base {
namespace {

TEST(SanitizeTest, DropsControlsAndReplacesBrokenBytes) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"plain text", "plain text"},
      {"line\nbreak\tand\rreturn", "linebreakandreturn"},
      {std::string("nul\0byte", 8), "nulbyte"},
      {"del\x7f", "del"},
      {"\x1b[31mred", "[31mred"},
      {"caf\xc3\xa9 \xe2\x80\xa6", "caf\xc3\xa9 \xe2\x80\xa6"},  // é and … kept
      {"bad\xff", "bad\xef\xbf\xbd"},                            // one U+FFFD per bad byte
      {"cut\xe2\x82", "cut\xef\xbf\xbd\xef\xbf\xbd"},            // truncated sequence
      {"\xc2\x85next", "\xc2\x85next"},                          // C1 control kept
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(sanitize(c.in), c.want) << c.in;
}

TEST(SanitizeTest, CutsRightAfterPassing199Bytes) {
  EXPECT_EQ(sanitize(std::string(199, 'a')), std::string(199, 'a'));
  EXPECT_EQ(sanitize(std::string(300, 'a')), std::string(200, 'a'));
  // 198 bytes then "…" (3 bytes): the character that passes 199 is kept whole.
  const std::string wide = std::string(198, 'a') + "\xe2\x80\xa6" + "tail";
  EXPECT_EQ(sanitize(wide), std::string(198, 'a') + "\xe2\x80\xa6");
  // Dropped characters do not count.
  EXPECT_EQ(sanitize(std::string(100, '\n') + std::string(250, 'b')), std::string(200, 'b'));
  // Four-byte characters: never more than 203 bytes, never a partial character.
  std::string emoji;
  for (int i = 0; i < 100; ++i) emoji += "\xf0\x9f\x98\x80";
  EXPECT_EQ(sanitize(emoji).size(), 200u);
}

TEST(RedactHomeTest, ReplacesEveryOccurrence) {
  struct Case {
    std::string text, home, want;
  };
  const Case cases[] = {
      {"open /home/ada/.local/x: denied", "/home/ada", "open ~/.local/x: denied"},
      {"/home/ada and /home/ada/b", "/home/ada", "~ and ~/b"},
      {"nothing here", "/home/ada", "nothing here"},
      {"/x/y", "/", "/x/y"},  // a home of one character is left alone
      {"/x/y", "", "/x/y"},
  };
  for (const Case& c : cases) EXPECT_EQ(redactHome(c.text, c.home), c.want) << c.text;
}

TEST(RedactHomeTest, UsesHomeVariable) {
  const char* saved = std::getenv("HOME");
  const std::string keep = saved ? saved : "";
  setenv("HOME", "/home/tester", 1);
  EXPECT_EQ(redactHome("at /home/tester/node"), "at ~/node");
  unsetenv("HOME");
  EXPECT_EQ(redactHome("at /home/tester/node"), "at /home/tester/node");
  if (saved) setenv("HOME", keep.c_str(), 1);
}

TEST(ShortIdTest, LongIdsShowEnds) {
  const std::string node = "0x" + std::string("1234") + std::string(56, '0') + "cdef";
  EXPECT_EQ(shortID(node),
            "0x1234\xe2\x80\xa6"
            "cdef");
  EXPECT_EQ(shortID("abcdefghijklm"), "abcdefghijklm");  // 13 bytes: whole
  EXPECT_EQ(shortID("abcdefghijklmn"), "abcdef\xe2\x80\xa6klmn");
  EXPECT_EQ(shortID(""), "");
}

TEST(TrimSpaceTest, TrimsAsciiAndUnicodeBlanksAtTheEnds) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"  key \t\n", "key"},
      {"\v\f\rkey\r", "key"},
      {"a b\tc", "a b\tc"},                                         // inside: kept
      {"\xc2\xa0key\xc2\xa0", "key"},                               // no-break space
      {"\xe3\x80\x80\xc2\x85 key\xe2\x80\xa8\xe2\x80\x8a", "key"},  // U+3000 U+0085 U+2028 U+200A
      {"\xe2\x80\x8bkey", "\xe2\x80\x8bkey"},                       // zero-width space is no blank
      {"\xef\xbb\xbfkey", "\xef\xbb\xbfkey"},                       // nor is the byte-order mark
      {"key\xc2", "key\xc2"},                                       // a cut sequence is kept
      {" \xe2\x80", "\xe2\x80"},
      {" \t\xc2\xa0 ", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TrimSpace(c.in), c.want) << c.in;
}

}  // namespace
}  // namespace base
