// The app model's launch-at-login actions over the fake login item.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/model/app_model.h"
#include "desktop/testing/model_fixture.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

using apptest::ModelFixture;
using Call = FakeLoginItemService::Call;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each test builds its model in this one temporary folder, and m_changes counts every change
// signal that model sends, so a test can check how many times an action published.
class AppModelLoginItemTest : public ::testing::Test {
 protected:
  // The fake login item starts in the given status. The model reads that status when it is built,
  // before the counter is connected, so that first read adds nothing to m_changes.
  std::unique_ptr<ModelFixture> fixture(LoginItemStatus status) {
    ModelFixture::Setup setup;
    setup.loginItem = status;
    auto f = std::make_unique<ModelFixture>(m_dir.path(), setup);
    QObject::connect(&f->model(), &AppModel::changed, [this] { ++m_changes; });
    return f;
  }

  testsupport::TempDir m_dir;
  int m_changes = 0;
};

TEST_F(AppModelLoginItemTest, StartsFromTheLoginItemsState) {
  // Only enabled reads as on. A login item that still requires approval, or is not found, shows
  // the toggle off.
  for (auto [status, on] : {std::pair{LoginItemStatus::enabled, true},
                            {LoginItemStatus::notRegistered, false},
                            {LoginItemStatus::requiresApproval, false},
                            {LoginItemStatus::notFound, false}}) {
    // Each status gets its own folder and fixture, so no stored default carries over from one case
    // to the next.
    testsupport::TempDir dir;
    ModelFixture::Setup setup;
    setup.loginItem = status;
    ModelFixture f(dir.path(), setup);
    EXPECT_EQ(f.model().launchAtLogin(), on) << static_cast<int>(status);
    EXPECT_EQ(f.model().loginItemMessage(), std::nullopt);
  }
}

// A refused register leaves the toggle off and shows the error. The wish stored in loginItemWanted
// is still true, and the action publishes once.
TEST_F(AppModelLoginItemTest, TheToggleShowsTheRealStateAndTheLastError) {
  auto f = fixture(LoginItemStatus::notRegistered);
  AppModel& m = f->model();
  f->loginItems().failRegister("Could not write the startup entry.");
  m.setLaunchAtLogin(true);
  EXPECT_FALSE(m.launchAtLogin());
  EXPECT_EQ(m.loginItemMessage(), "Could not write the startup entry.");
  EXPECT_EQ(f->defaults().boolValue("loginItemWanted"), true);
  EXPECT_EQ(m_changes, 1);

  // A later success clears the message.
  f->loginItems().failRegister(std::nullopt);
  // With the failure cleared, the same request registers again, and the read-back status clears
  // the message.
  m.setLaunchAtLogin(true);
  EXPECT_TRUE(m.launchAtLogin());
  EXPECT_EQ(m.loginItemMessage(), std::nullopt);

  // A refused unregister keeps the toggle on, because the status read back is still enabled. The
  // stored wish is false, so a later reconcile can act on it.
  f->loginItems().failUnregister("Could not remove the startup entry.");
  m.setLaunchAtLogin(false);
  EXPECT_TRUE(m.launchAtLogin());
  EXPECT_EQ(m.loginItemMessage(), "Could not remove the startup entry.");
  EXPECT_EQ(f->defaults().boolValue("loginItemWanted"), false);
  // Every request reaches the service, failed or not: two registers and then one unregister.
  EXPECT_THAT(f->loginItems().calls(),
              ElementsAre(Call::registerItem, Call::registerItem, Call::unregisterItem));
}

TEST_F(AppModelLoginItemTest, TheFirstRunSwitchesLaunchAtLoginOnOnce) {
  auto f = fixture(LoginItemStatus::notRegistered);
  AppModel& m = f->model();
  // The offer flag is written before the status check, so the offer is made at most once per
  // defaults store.
  m.enableLoginItemOnFirstRun();
  EXPECT_TRUE(m.launchAtLogin());
  EXPECT_EQ(f->defaults().boolValue("loginItemOffered"), true);
  EXPECT_EQ(f->defaults().boolValue("loginItemWanted"), true);
  EXPECT_THAT(f->loginItems().calls(), ElementsAre(Call::registerItem));

  // A later launch, after the user removed the item elsewhere: the offer is not repeated.
  f->loginItems().setStatus(LoginItemStatus::notRegistered);
  // The flag is already set, so the call returns at once, and no second register appears even
  // though the item is off.
  m.enableLoginItemOnFirstRun();
  EXPECT_THAT(f->loginItems().calls(), ElementsAre(Call::registerItem));
}

TEST_F(AppModelLoginItemTest, TheFirstRunOnlyRemembersTheOfferWhenTheItemIsAlreadyOn) {
  auto f = fixture(LoginItemStatus::enabled);
  // The item is already on, so setLaunchAtLogin is never called. No register happens, and
  // loginItemWanted stays unwritten.
  f->model().enableLoginItemOnFirstRun();
  EXPECT_THAT(f->loginItems().calls(), IsEmpty());
  EXPECT_EQ(f->defaults().boolValue("loginItemOffered"), true);
  EXPECT_EQ(f->defaults().boolValue("loginItemWanted"), std::nullopt);
}

TEST_F(AppModelLoginItemTest, ReconcileReportsOnlyAFailureAndReadsTheStateBack) {
  // The stored wish is on and the item is not registered, so reconcile tries to register and gets
  // the planted failure.
  auto f = fixture(LoginItemStatus::notRegistered);
  AppModel& m = f->model();
  f->defaults().setBool("loginItemWanted", true);
  f->loginItems().failRegister("Could not write the startup entry.");
  m.reconcileLoginItem();
  EXPECT_EQ(m.loginItemMessage(), "Could not write the startup entry.");
  EXPECT_FALSE(m.launchAtLogin());

  // Nothing to do: the earlier message stays; the state is read again.
  f->loginItems().setStatus(LoginItemStatus::enabled);
  // Reconcile sets the message only when it reports an error. A run with nothing to do keeps the
  // old text while the toggle follows the new status.
  m.reconcileLoginItem();
  EXPECT_EQ(m.loginItemMessage(), "Could not write the startup entry.");
  EXPECT_TRUE(m.launchAtLogin());
}

}  // namespace
}  // namespace vk
