/*
 * Runs the maintenance flags against a fake login item and in-memory defaults: no flag answers
 * nothing, the status flag reports without storing a wish, unregistering stores the wish off and
 * removes the item even when removal fails, and --version is checked by its start.
 */
#include "desktop/model/maintenance_flags.h"

#include <gtest/gtest.h>

#include "desktop/platform/bundle.h"
#include "desktop/platform/login_item_service.h"
#include "desktop/platform/user_defaults.h"

namespace vk {
namespace {

TEST(MaintenanceFlagsWithTheApp, UseTheLoginItemAndTheUserDefaults) {
  Bundle bundle;
  // Version 2.0.0 is what --version must report.
  bundle.info = {{"CFBundleShortVersionString", "2.0.0"}, {"VelmoReleaseTier", "product"}};
  const struct {
    const char* what;
    std::vector<std::string> args;
    LoginItemStatus status;
    std::optional<std::string> unregisterError;
    std::optional<MaintenanceAnswer> want;
    std::optional<bool> wanted;  // loginItemWanted afterwards
    std::vector<FakeLoginItemService::Call> calls;
  } cases[] = {
      {"no flag", {"-x"}, LoginItemStatus::enabled, std::nullopt, std::nullopt, std::nullopt, {}},
      {"status",
       {"--login-item-status"},
       LoginItemStatus::notRegistered,
       std::nullopt,
       MaintenanceAnswer{"login item: off\n", "", 0},
       std::nullopt,
       {}},
      {"status not found",
       {"--login-item-status"},
       LoginItemStatus::notFound,
       std::nullopt,
       MaintenanceAnswer{"login item: not found\n", "", 0},
       std::nullopt,
       {}},
      {"unregister",
       {"--unregister-login-item"},
       LoginItemStatus::enabled,
       std::nullopt,
       MaintenanceAnswer{"login item: enabled → off\n", "", 0},
       false,
       {FakeLoginItemService::Call::unregisterItem}},
      {"unregister fails",
       {"--unregister-login-item"},
       LoginItemStatus::enabled,
       "Read-only file system",
       MaintenanceAnswer{"login item: enabled → enabled (Read-only file system)\n", "", 1},
       false,
       {FakeLoginItemService::Call::unregisterItem}},
  };
  for (const auto& c : cases) {
    FakeLoginItemService item(c.status);
    // Only unregistering is made to fail; that case answers exit code 1 and an item still enabled,
    // with the wish already stored off.
    item.failUnregister(c.unregisterError);
    // Fresh defaults per case, so `wanted` stays none unless the flag wrote it.
    MemoryDefaults defaults;
    EXPECT_EQ(answerMaintenanceFlags(c.args, bundle, item, defaults), c.want) << c.what;
    EXPECT_EQ(defaults.boolValue("loginItemWanted"), c.wanted) << c.what;
    EXPECT_EQ(item.calls(), c.calls) << c.what;
  }
  FakeLoginItemService item;
  MemoryDefaults defaults;
  const auto version = answerMaintenanceFlags({"--version"}, bundle, item, defaults);
  ASSERT_TRUE(version);
  // rfind at 0 is a prefix test, so only the text up to the last separator is pinned.
  EXPECT_EQ(version->out.rfind("Velmo Korvex 2.0.0 · node ? · ? · ", 0), 0u) << version->out;
}

}  // namespace
}  // namespace vk
