/*
 * Tables of byte strings run through the two wire readers, pinning where a line ends, which lines
 * count as a request or the acknowledgement, and how the 64-byte cap ends a wait.
 */
#include "desktop/platform/instance_wire.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vk {
namespace {

// The line ending at the cap is 63 bytes plus its newline, complete by its newline yet no request;
// "quit\r\n" and "QUIT\n" show the comparison is exact.
TEST(InstanceWireTest, TheRunningCopyHearsOnlyAWholeRequestLine) {
  const struct {
    const char* what;
    std::string said;
    bool complete;
    std::optional<InstanceRequest> request;
  } cases[] = {
      {"quit", "quit\n", true, InstanceRequest::quit},
      {"activate, and more after its line", "activate\nquit\n", true, InstanceRequest::activate},
      {"a word without its newline yet", "quit", false, std::nullopt},
      {"nothing yet", "", false, std::nullopt},
      {"a carriage return before the newline", "quit\r\n", true, std::nullopt},
      {"another word", "QUIT\n", true, std::nullopt},
      {"the cap's worth without a line", std::string(kInstanceLineCap, 'q'), true, std::nullopt},
      {"a line ending at the cap", std::string(kInstanceLineCap - 1, 'q') + "\n", true,
       std::nullopt},
  };
  for (const auto& c : cases) {
    const HeardRequest heard = hearInstanceRequest(c.said);
    EXPECT_EQ(heard.complete, c.complete) << c.what;
    EXPECT_EQ(heard.request, c.request) << c.what;
  }
}

// "ok\nquit\n" is refused because the acknowledgement must be the whole answer; 63 bytes may still
// grow, 64 never.
TEST(InstanceWireTest, OnlyExactlyTheAcknowledgementAcknowledges) {
  const struct {
    const char* what;
    std::string answer;
    InstanceAnswer read;
  } cases[] = {
      {"the acknowledgement", "ok\n", InstanceAnswer::acknowledged},
      {"its start", "ok", InstanceAnswer::partial},
      {"more after it", "ok\nquit\n", InstanceAnswer::refused},
      {"another line", "no\n", InstanceAnswer::refused},
      {"a byte short of the cap", std::string(kInstanceLineCap - 1, 'o'), InstanceAnswer::partial},
      {"the cap's worth", std::string(kInstanceLineCap, 'o'), InstanceAnswer::refused},
  };
  for (const auto& c : cases) EXPECT_EQ(readInstanceAnswer(c.answer), c.read) << c.what;
}

}  // namespace
}  // namespace vk
