/*
 * Tests LoginItem with in-memory defaults and a fake service that records its calls: reconcile
 * over every stored wish and status, a failed registration's text, and set storing the wish before
 * a call that fails, then succeeding once the failures are cleared.
 */
#include "desktop/model/login_item.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/platform/login_item_service.h"
#include "desktop/platform/user_defaults.h"

namespace vk {
namespace {

using Call = FakeLoginItemService::Call;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(LoginItemReconcile, FollowsTheStoredWishWithoutPressingASwitchedOffItem) {
  using S = LoginItemStatus;
  // Twelve cases: no wish, on and off, each with all four statuses; wishAfter is the stored wish
  // after reconcile.
  const struct {
    std::optional<bool> wish;
    S status;
    std::optional<bool> wishAfter;
    bool registers;
  } cases[] = {
      // No wish yet: the item's state becomes the wish, and nothing is registered.
      {std::nullopt, S::notRegistered, false, false},
      {std::nullopt, S::enabled, true, false},
      {std::nullopt, S::requiresApproval, false, false},
      {std::nullopt, S::notFound, false, false},
      // On: only an item removed outside the app is registered again.
      {true, S::notRegistered, true, true},
      {true, S::enabled, true, false},
      {true, S::requiresApproval, true, false},
      {true, S::notFound, true, false},
      // Off: nothing changes, an enabled item included.
      {false, S::notRegistered, false, false},
      {false, S::enabled, false, false},
      {false, S::requiresApproval, false, false},
      {false, S::notFound, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "wish " << (c.wish ? (*c.wish ? "on" : "off") : "none")
                                      << ", status " << static_cast<int>(c.status));
    MemoryDefaults defaults;
    // Only a present wish is stored, so the no-wish cases start with the key absent.
    if (c.wish) defaults.setBool("loginItemWanted", *c.wish);
    FakeLoginItemService service(c.status);
    EXPECT_EQ(LoginItem::reconcile(defaults, service), std::nullopt);
    // Without a wish, only an enabled item makes it true; requiresApproval and notFound count as
    // off.
    EXPECT_EQ(defaults.boolValue("loginItemWanted"), c.wishAfter);
    if (c.registers) {
      EXPECT_THAT(service.calls(), ElementsAre(Call::registerItem));
    } else {
      EXPECT_THAT(service.calls(), IsEmpty());
    }
  }
}

TEST(LoginItemReconcile, ReportsAFailedRegistration) {
  MemoryDefaults defaults;
  defaults.setBool("loginItemWanted", true);
  FakeLoginItemService service(LoginItemStatus::notRegistered);
  service.failRegister("Could not write the startup entry.");
  // The registration's error text comes back as it is, and the wish stays on.
  EXPECT_EQ(LoginItem::reconcile(defaults, service), "Could not write the startup entry.");
  EXPECT_EQ(defaults.boolValue("loginItemWanted"), true);
}

TEST(LoginItemSet, StoresTheWishBeforeTheCallAndKeepsItWhenTheCallFails) {
  for (const bool on : {true, false}) {
    SCOPED_TRACE(on);
    MemoryDefaults defaults;
    defaults.setBool("loginItemWanted", !on);
    // Each run starts with the item in the state opposite the wish, so the call is needed.
    FakeLoginItemService service(on ? LoginItemStatus::notRegistered : LoginItemStatus::enabled);
    service.failRegister("no register");
    service.failUnregister("no unregister");
    EXPECT_EQ(LoginItem::set(on, defaults, service), on ? "no register" : "no unregister");
    EXPECT_EQ(defaults.boolValue("loginItemWanted"), on);
    EXPECT_THAT(service.calls(), ElementsAre(on ? Call::registerItem : Call::unregisterItem));

    service.failRegister(std::nullopt);
    service.failUnregister(std::nullopt);
    // With the failures cleared the same call succeeds, and the fake's status follows it.
    EXPECT_EQ(LoginItem::set(on, defaults, service), std::nullopt);
    EXPECT_EQ(service.status() == LoginItemStatus::enabled, on);
  }
}

}  // namespace
}  // namespace vk
