/*
 * Checks the command line builder and the id source against fixed cases. The line tests compare
 * exact output. They also check that a JSON parser reads each value back unchanged, that the only
 * newline is the last character, and that invalid UTF-8 or a repeated key gives none. The id tests
 * drive actionIDFrom with a scripted source. Each step sets how many bytes a call reports or which
 * errno it fails with, and the bytes come from a counter rising by 0x11, so the expected hex is
 * predictable.
 */
#include "desktop/core/command_line.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <nlohmann/json.hpp>

#include "desktop/core/utf8.h"

namespace vk {
namespace {

TEST(BuildCommandLine, CompactSortedWithOneNewline) {
  const struct {
    const char* what;
    std::vector<CommandMember> members;
    std::string line;
  } cases[] = {
      {"sorted whatever the order given",
       {{"v", "velmo-korvex/desktop-node-command@1"}, {"probe", "join"}, {"id", "ab"}},
       "{\"id\":\"ab\",\"probe\":\"join\",\"v\":\"velmo-korvex/desktop-node-command@1\"}\n"},
      {"byte order of keys",
       {{"id", "1"}, {"confirm", "2"}, {"bind", "3"}, {"Z", "4"}},
       "{\"Z\":\"4\",\"bind\":\"3\",\"confirm\":\"2\",\"id\":\"1\"}\n"},
      {"empty value", {{"id", ""}}, "{\"id\":\"\"}\n"},
      {"no members", {}, "{}\n"},
  };
  // The case's vector is copied into the by-value parameter, since buildCommandLine sorts what it
  // is given.
  for (const auto& c : cases) EXPECT_EQ(buildCommandLine(c.members), c.line) << c.what;
}

// Besides the escapes JSON requires, the cases include characters some encoders escape by choice:
// the slash, DEL, U+2028 and <&>'. These must pass through byte for byte.
TEST(BuildCommandLine, EscapesWhatJsonRequiresAndNothingElse) {
  const struct {
    std::string value;
    std::string written;
  } cases[] = {
      {"a/b", "a/b"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"back\\slash", "back\\\\slash"},
      {"one\ntwo\r\tthree\b\f", "one\\ntwo\\r\\tthree\\b\\f"},
      {std::string("nul\0x", 5), "nul\\u0000x"},
      {"\x01\x1f", "\\u0001\\u001f"},
      {"\x7f", "\x7f"},
      {"— … · 🙂 \u2028", "— … · 🙂 \u2028"},
      {"<&>'", "<&>'"},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> line = buildCommandLine({{"bind", c.value}});
    ASSERT_TRUE(line) << c.written;
    EXPECT_EQ(*line, "{\"bind\":\"" + c.written + "\"}\n");
    // One line, whatever the value holds, and the daemon reads back the very value.
    EXPECT_EQ(line->find('\n'), line->size() - 1) << c.written;
    // Parsing the line back checks that the escapes decode to the original bytes, including the
    // embedded NUL.
    EXPECT_EQ(nlohmann::json::parse(*line).at("bind").get<std::string>(), c.value);
  }
}

// The id value holds a quote, a brace, a newline and the start of a second object. Escaping keeps
// all of it inside one string, so the parsed object still has exactly two members and probe stays
// "join".
TEST(BuildCommandLine, AValueCannotAddACommand) {
  const std::optional<std::string> line =
      buildCommandLine({{"id", "a\"}\n{\"id\":\"b\",\"probe\":\"leave"}, {"probe", "join"}});
  ASSERT_TRUE(line);
  EXPECT_EQ(line->find('\n'), line->size() - 1);
  const nlohmann::json object = nlohmann::json::parse(*line);
  EXPECT_EQ(object.size(), 2u);
  EXPECT_EQ(object.at("probe"), "join");
}

// Each text is tried against isValidUtf8 directly, as a value and as a key, so all three must
// agree case by case.
TEST(BuildCommandLine, RefusesTextThatIsNotUtf8AndRepeatedKeys) {
  const struct {
    const char* what;
    std::string text;
    bool valid;
  } cases[] = {
      {"ascii", "abc", true},
      {"two bytes", "\xc3\xa9", true},
      {"three bytes", "\xe2\x80\x94", true},
      {"four bytes", "\xf0\x9f\x99\x82", true},
      {"largest code point", "\xf4\x8f\xbf\xbf", true},
      {"just below the surrogates", "\xed\x9f\xbf", true},
      {"invalid byte", "a\xff", false},
      {"lone continuation", "\x80", false},
      {"overlong slash", "\xc0\xaf", false},
      {"overlong three bytes", "\xe0\x80\xaf", false},
      {"overlong four bytes", "\xf0\x80\x80\xaf", false},
      {"surrogate", "\xed\xa0\x80", false},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", false},
      {"five-byte lead", "\xf8\x88\x80\x80\x80", false},
      {"cut short", "ok\xe2\x80", false},
      {"continuation missing", "\xe2\x28\xa1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isValidUtf8(c.text), c.valid) << c.what;
    EXPECT_EQ(buildCommandLine({{"bind", c.text}}).has_value(), c.valid) << c.what;
    EXPECT_EQ(buildCommandLine({{c.text, "x"}}).has_value(), c.valid) << c.what;
  }
  // The key is refused even though another key lies between its two uses, because sorting makes
  // them adjacent.
  EXPECT_EQ(buildCommandLine({{"id", "1"}, {"probe", "join"}, {"id", "2"}}), std::nullopt);
}

// A random source that answers each call with the next scripted step.
struct Step {
  ssize_t result;  // bytes given, or -1
  int error = 0;
};

// The returned source holds references to steps and next, so both must outlive it. An exhausted
// script fails with ENOSYS.
RandomRead scripted(std::deque<Step>& steps, unsigned char& next) {
  return [&steps, &next](void* buffer, std::size_t size) -> ssize_t {
    if (steps.empty()) {
      errno = ENOSYS;
      return -1;
    }
    const Step step = steps.front();
    steps.pop_front();
    if (step.result < 0) {
      errno = step.error;
      return -1;
    }
    auto* bytes = static_cast<unsigned char*>(buffer);
    // Writing stops at size while the scripted count is still returned, which lets a step claim
    // more than was asked.
    for (ssize_t i = 0; i < step.result && static_cast<std::size_t>(i) < size; ++i) {
      bytes[i] = next;
      next = static_cast<unsigned char>(next + 0x11);
    }
    return step.result;
  };
}

// With next starting at 0, the eight bytes are 0x00, 0x11, … 0x77, giving 0011223344556677 however
// the reads are split. The failing cases check that EIO, ENOSYS, a zero count or an oversized
// count each end the loop with none.
TEST(ActionIDFrom, RetriesShortReadsAndInterruptionsAndRefusesABrokenSource) {
  const struct {
    const char* what;
    std::deque<Step> steps;
    std::optional<std::string> id;
  } cases[] = {
      {"one read", {{8}}, "0011223344556677"},
      {"short reads", {{3}, {1}, {4}}, "0011223344556677"},
      {"interrupted", {{-1, EINTR}, {5}, {-1, EINTR}, {3}}, "0011223344556677"},
      {"source missing", {{-1, ENOSYS}}, std::nullopt},
      {"fails midway", {{4}, {-1, EIO}}, std::nullopt},
      {"gives nothing", {{2}, {0}}, std::nullopt},
      {"claims more than asked", {{9}}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::deque<Step> steps = c.steps;
    unsigned char next = 0;
    EXPECT_EQ(actionIDFrom(scripted(steps, next)), c.id) << c.what;
  }
  std::deque<Step> steps = {{8}};
  unsigned char next = 0x9a;
  // Starting at 0x9a checks wrap-around. 0xef + 0x11 is 0x100, which the unsigned char cast keeps
  // as 0x00, so the id ends in 00 and 11.
  EXPECT_EQ(actionIDFrom(scripted(steps, next)), "9aabbccddeef0011");
}

}  // namespace
}  // namespace vk
