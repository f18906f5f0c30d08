/*
 * Tests the maintenance flags against an in-memory login item that logs each operation it
 * receives. Each test checks both the answer and the call log. --version and unknown flags must
 * not touch the item, and --login-item-status reads it once. --unregister-login-item reads the
 * status, records the wish, removes the item, then reads the status again. The version-line rows
 * show each info key printed in plain form or replaced by its fallback.
 */
#include "desktop/core/maintenance.h"

#include <gtest/gtest.h>

#include "desktop/core/platform_words.h"
#include "desktop/core/signing_status.h"

namespace vk {
namespace {

using nlohmann::json;

// A login item in memory that records what the flags did to it, in order.
struct LoginItemRecord {
  // The status returned until unregister runs; unregister then switches it to
  // statusAfterUnregister, so the second reading can differ.
  int status = 0;
  int statusAfterUnregister = 0;
  // What unregister returns: an error text for a failing removal, none for success.
  std::optional<std::string> unregisterError;
  std::vector<std::string> calls;

  // The lambdas capture this, so the record must outlive the operations; each test builds and uses
  // both within one statement.
  LoginItemOperations operations() {
    return {[this] {
              calls.push_back("status");
              return status;
            },
            [this] { calls.push_back("recordUnwanted"); },
            [this]() -> std::optional<std::string> {
              calls.push_back("unregister");
              status = statusAfterUnregister;
              return unregisterError;
            }};
  }
};

// Builds the expected last part from SigningStatus itself, so these tests follow its wording;
// front() needs at least one line back.
std::string firstSigningLine(std::string_view signing) {
  return SigningStatus::lines(signing, std::nullopt).front();
}

// The signing value is text, so it reaches SigningStatus, and the product tier gives the plain
// title.
const json kInfo = {{"CFBundleShortVersionString", "1.4.2"},
                    {"VelmoReleaseTier", "product"},
                    {"VelmoNodeBinaryVersion", "1.4.0"},
                    {"VelmoBuildArch", "amd64"},
                    {"VelmoSigning", "developer-id"}};

TEST(MaintenanceFlags, OnlyTheFirstDoubleDashArgumentCounts) {
  // The expected line for kInfo, with every key in it present.
  const std::string version =
      "Velmo Korvex 1.4.2 · node 1.4.0 · amd64 · " + firstSigningLine("developer-id") + "\n";
  // kUsage after the flag, plus the closing newline.
  const std::string unknownTail = " (--login-item-status | --unregister-login-item | --version)\n";
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::optional<MaintenanceAnswer> want;
  } cases[] = {
      {"no arguments", {}, std::nullopt},
      {"no double-dash argument",
       {"-version", "version", "-", "-platform", "offscreen"},
       std::nullopt},
      {"--version", {"--version"}, MaintenanceAnswer{version, "", 0}},
      {"after plain arguments", {"-v", "x", "--version"}, MaintenanceAnswer{version, "", 0}},
      {"--version then an unknown flag",
       {"--version", "--bogus"},
       MaintenanceAnswer{version, "", 0}},
      {"an unknown flag then --version",
       {"--bogus", "--version"},
       MaintenanceAnswer{"", "Velmo Korvex: unknown flag --bogus" + unknownTail, 2}},
      {"-- alone", {"--"}, MaintenanceAnswer{"", "Velmo Korvex: unknown flag --" + unknownTail, 2}},
      {"a flag with a value glued on",
       {"--version=1"},
       MaintenanceAnswer{"", "Velmo Korvex: unknown flag --version=1" + unknownTail, 2}},
      {"case counts",
       {"--VERSION"},
       MaintenanceAnswer{"", "Velmo Korvex: unknown flag --VERSION" + unknownTail, 2}},
  };
  // A fresh record for each row, so the empty call log belongs to that row alone.
  for (const auto& c : cases) {
    LoginItemRecord item;
    EXPECT_EQ(answerMaintenanceFlags(c.args, kInfo, item.operations()), c.want) << c.what;
    // None of these answers reads or changes the login item.
    EXPECT_TRUE(item.calls.empty()) << c.what;
  }
}

TEST(MaintenanceFlags, LoginItemStatusPrintsTheWord) {
  const struct {
    int raw;
    std::string word;
  } cases[] = {
      {0, "off"},       {1, "enabled"}, {2, platformText("{login item waiting}")},
      {3, "not found"}, {4, "unknown"}, {-1, "unknown"},
  };
  // Raw values outside 0 to 3, -1 included, all read "unknown".
  for (const auto& c : cases) {
    LoginItemRecord item;
    item.status = c.raw;
    EXPECT_EQ(answerMaintenanceFlags({"--login-item-status"}, kInfo, item.operations()),
              (MaintenanceAnswer{"login item: " + c.word + "\n", "", 0}))
        << c.raw;
    // The status flag reads the item exactly once and changes nothing.
    EXPECT_EQ(item.calls, std::vector<std::string>{"status"});
  }
#if !defined(__APPLE__)
  // The Linux words name the desktop's own settings, not the macOS ones.
  EXPECT_EQ(loginItemStatusWord(2), "switched off in the desktop's startup applications settings");
#endif
}

TEST(MaintenanceFlags, UnregisterRecordsTheWishFirstAndReportsBeforeAndAfter) {
  const struct {
    const char* what;
    int before, after;
    std::optional<std::string> error;
    MaintenanceAnswer want;
  } cases[] = {
      {"success", 1, 0, std::nullopt, {"login item: enabled → off\n", "", 0}},
      {"nothing to remove", 0, 0, std::nullopt, {"login item: off → off\n", "", 0}},
      {"failure",
       1,
       1,
       "Permission denied",
       {"login item: enabled → enabled (Permission denied)\n", "", 1}},
  };
  // "before" is read while status holds c.before; unregister then sets status to c.after, which
  // the second reading reports.
  for (const auto& c : cases) {
    LoginItemRecord item;
    item.status = c.before;
    item.statusAfterUnregister = c.after;
    item.unregisterError = c.error;
    // The exit code is 1 only in the failure row, where the error text follows in parentheses.
    EXPECT_EQ(answerMaintenanceFlags({"--unregister-login-item"}, kInfo, item.operations()), c.want)
        << c.what;
    // The wish is stored before the removal, so a failed removal still records it.
    EXPECT_EQ(item.calls,
              (std::vector<std::string>{"status", "recordUnwanted", "unregister", "status"}))
        << c.what;
  }
}

TEST(VersionLine, WritesEveryPartInPlainFormOrItsStandIn) {
  // The signing line when there is no text VelmoSigning value, which every row without text
  // signing expects.
  const std::string local = firstSigningLine("");
  const struct {
    const char* what;
    json info;
    std::string want;
  } cases[] = {
      {"product tier with every key", kInfo,
       "Velmo Korvex 1.4.2 · node 1.4.0 · amd64 · " + firstSigningLine("developer-id")},
      {"product tier without the version keys",
       {{"VelmoReleaseTier", "product"}},
       "Velmo Korvex dev · node ? · ? · " + local},
      {"developer preview",
       {{"VelmoReleaseTier", "developer-preview"}},
       "Velmo Korvex V2 dev · node ? · ? · " + local},
      {"empty info", json::object(), "Velmo Korvex V2 dev · node ? · ? · " + local},
      {"info that is not an object", json::array(), "Velmo Korvex V2 dev · node ? · ? · " + local},
      {"numbers and Booleans in plain form",
       {{"CFBundleShortVersionString", 3},
        {"VelmoNodeBinaryVersion", 1.5},
        {"VelmoBuildArch", true},
        {"VelmoSigning", "identity"}},
       "Velmo Korvex V2 3 · node 1.5 · true · " + firstSigningLine("identity")},
      {"a signing value that is not text counts as none",
       {{"CFBundleShortVersionString", "1"}, {"VelmoSigning", 7}},
       "Velmo Korvex V2 1 · node ? · ? · " + local},
      {"null counts as absent",
       {{"CFBundleShortVersionString", nullptr}},
       "Velmo Korvex V2 dev · node ? · ? · " + local},
  };
  // developer-preview, a missing tier and an info that is not an object all give the V2 title.
  for (const auto& c : cases) EXPECT_EQ(versionLine(c.info), c.want) << c.what;
}

}  // namespace
}  // namespace vk
