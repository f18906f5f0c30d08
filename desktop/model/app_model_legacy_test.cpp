// The legacy clean-up step of the app model's start-up: developer preview only, after the
// data folders and before the identity run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include "desktop/model/app_model.h"
#include "desktop/testing/model_fixture.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

using apptest::ModelFixture;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string kWallet = "0xAbCdEf0123456789abcdef0123456789ABCDEF01";

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// An earlier install with a running velmo-storage daemon. No node is installed, so the
// start-up ends at the identity run, just after the clean-up.
std::unique_ptr<ModelFixture> withEarlierInstall(const std::string& folder, ReleaseTier tier) {
  auto f = std::make_unique<ModelFixture>(folder, ModelFixture::Setup{.tier = tier});
  apptest::writeText(f->nodeDir() + "/owner.json", R"({"owner_wallet":")" + kWallet + R"("})");
  apptest::writeText(f->nodeDir() + "/velmo-storage.pid", "4242\n");
  ProcessInfo daemon;
  daemon.pid = 4242;
  daemon.parent = 1;
  daemon.executable = "/Applications/Velmo Storage/velmo-storage";
  f->processes().add(daemon);
  return f;
}

TEST(AppModelLegacyTest, TheDeveloperPreviewFindsTheEarlierInstallAndStopsItsDaemon) {
  testsupport::TempDir dir;
  auto f = withEarlierInstall(dir.path(), ReleaseTier::devPreview);
  f->model().bootstrap();
  // The clean-up ran before the identity run, which fails without a node.
  ASSERT_TRUE(f->model().fatal());
  EXPECT_EQ(f->model().legacy(), (LegacyInstall{true, kWallet}));
  ASSERT_TRUE(f->model().legacyCard());
  EXPECT_EQ(f->model().legacyCard()->previousWallet, "0xAbCd…EF01");
  EXPECT_THAT(f->processes().entry(4242)->signals, ElementsAre(SIGTERM));
  EXPECT_FALSE(exists(f->nodeDir() + "/velmo-storage.pid"));
  EXPECT_THAT(f->log().lines(), Contains("velmo-korvex: stopping the legacy velmo-storage daemon "
                                         "(pid 4242) left by an earlier app"));
}

TEST(AppModelLegacyTest, TheProductSkipsTheCleanUp) {
  testsupport::TempDir dir;
  auto f = withEarlierInstall(dir.path(), ReleaseTier::product);
  f->model().bootstrap();
  ASSERT_TRUE(f->model().fatal());
  EXPECT_EQ(f->model().legacy(), LegacyInstall{});
  EXPECT_EQ(f->model().legacyCard(), std::nullopt);
  EXPECT_THAT(f->processes().entry(4242)->signals, IsEmpty());
  EXPECT_TRUE(exists(f->nodeDir() + "/velmo-storage.pid"));
}

TEST(AppModelLegacyTest, AFailedBundleCheckEndsTheStartUpBeforeTheCleanUp) {
  testsupport::TempDir dir;
  auto f = std::make_unique<ModelFixture>(
      dir.path(), ModelFixture::Setup{.info = {{"CFBundleIdentifier", "org.example.other"}}});
  apptest::writeText(f->nodeDir() + "/owner.json", R"({"owner_wallet":")" + kWallet + R"("})");
  f->model().bootstrap();
  ASSERT_TRUE(f->model().fatal());
  EXPECT_EQ(f->model().legacy(), LegacyInstall{});
}

}  // namespace
}  // namespace vk
