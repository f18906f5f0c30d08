/*
 * Tests the three readings of the earlier install's files and daemon name, each with a table of
 * inputs and expected results. The rows push each rule to its edges: addresses one digit short and
 * one digit long, pids just inside and just outside 32 bits, and names that differ by one
 * character, by case or by a trailing blank.
 */
#include "desktop/core/legacy_install.h"

#include <gtest/gtest.h>

namespace vk {
namespace {

TEST(LegacyInstallOwnerAddress, TakesOnlyAWellFormedWalletText) {
  // Both halves are in mixed case, to show that the address comes back unchanged rather than
  // case-folded.
  const std::string mixed = "0xAbCdEf0123456789abcdef0123456789ABCDEF01";
  // The rows below rely on this being exactly the valid length.
  ASSERT_EQ(mixed.size(), 42u);
  // In the newline row, the JSON escape \n decodes to a real newline, so the value is 43
  // characters long and is rejected with no trimming.
  const struct {
    const char* what;
    std::string json;
    std::optional<std::string> address;
  } cases[] = {
      {"mixed case, taken as it is", R"({"owner_wallet":")" + mixed + R"("})", mixed},
      {"other members beside it", R"({"a":1,"owner_wallet":")" + mixed + R"(","b":[]})", mixed},
      {"39 hex digits", R"({"owner_wallet":"0x)" + std::string(39, 'a') + R"("})", std::nullopt},
      {"41 hex digits", R"({"owner_wallet":"0x)" + std::string(41, 'a') + R"("})", std::nullopt},
      {"no 0x", R"({"owner_wallet":"00)" + std::string(40, 'a') + R"("})", std::nullopt},
      {"upper-case X", R"({"owner_wallet":"0X)" + std::string(40, 'a') + R"("})", std::nullopt},
      {"not hex", R"({"owner_wallet":"0x)" + std::string(39, 'a') + R"(g"})", std::nullopt},
      {"a blank after it", R"({"owner_wallet":")" + mixed + R"( "})", std::nullopt},
      {"a newline after it", R"({"owner_wallet":")" + mixed + R"(\n"})", std::nullopt},
      {"a number", R"({"owner_wallet":12345})", std::nullopt},
      {"null", R"({"owner_wallet":null})", std::nullopt},
      {"another key", R"({"owner":")" + mixed + R"("})", std::nullopt},
      {"a top-level array", R"([")" + mixed + R"("])", std::nullopt},
      {"a top-level text", R"(")" + mixed + R"(")", std::nullopt},
      {"not JSON", "owner_wallet=" + mixed, std::nullopt},
      {"JSON cut short", R"({"owner_wallet":")" + mixed, std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LegacyInstall::ownerAddressIn(c.json), c.address) << c.what;
  }
}

TEST(LegacyInstallPid, ReadsTheTrimmedDecimalTextAndZeroForAnythingElse) {
  // -2147483648 is written as -2147483647 - 1 because the literal 2147483648 does not fit an int
  // before it is negated.
  const struct {
    const char* text;
    std::optional<std::int32_t> pid;
  } cases[] = {
      {"4242", 4242},
      {" \t4242\n", 4242},
      {"+4242", 4242},
      {"-5", -5},
      {"0", 0},
      {"1", 1},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"2147483648", 0},  // beyond 32 bits
      {"abc", 0},
      {"42abc", 0},
      {"4 2", 0},
      {"+", 0},
      {"-", 0},
      {"+-5", 0},
      {"--5", 0},
      {"0x10", 0},
      {"", std::nullopt},
      {" \n\t ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(LegacyInstall::pidIn(c.text), c.pid) << c.text;
}

TEST(LegacyInstallDaemonName, IsTheNameOrAPathEndingInIt) {
  // The match is case-sensitive and covers the whole name, so a trailing blank or any extra
  // character fails.
  const struct {
    const char* command;
    bool legacy;
  } cases[] = {
      {"velmo-storage", true},
      {"/usr/local/bin/velmo-storage", true},
      {"/velmo-storage", true},
      {"velmo-storagex", false},
      {"/opt/velmo-storagex", false},
      {"/opt/velmo-storage/run", false},
      {"xvelmo-storage", false},
      {"/opt/xvelmo-storage", false},
      {"Velmo-Storage", false},
      {"velmo-storage ", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LegacyInstall::isLegacyDaemon(c.command), c.legacy) << c.command;
  }
}

}  // namespace
}  // namespace vk
