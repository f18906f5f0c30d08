// The built app with FIFOs where it expects its own regular files: node.log, which it opens
// to hand the daemon, and the settings file, which it opens before its window. Neither may
// hold the main thread, so the app starts its daemon and still quits on a signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "tests/app_harness.h"
#include "testsupport/special_files.h"
#include "testsupport/temp_dir.h"

namespace tests {
namespace {

bool isFifo(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

TEST_F(AppTest, FifosAtTheLogAndTheSettingsHoldNeitherTheStartNorTheQuit) {
  std::string info;
  ASSERT_TRUE(testsupport::ReadFile(bundle() + "/share/velmo-korvex/info.json", &info));
  const std::string id = nlohmann::json::parse(info).at("CFBundleIdentifier");
  const std::string settings = dir().File("xdg-config/velmo-korvex/" + id + ".conf");
  std::filesystem::create_directories(nodeDir() + "/v2");
  std::filesystem::create_directories(dir().File("xdg-config/velmo-korvex"));
  ASSERT_TRUE(testsupport::Plant(testsupport::Planted::kFifo, nodeLog()));
  ASSERT_TRUE(testsupport::Plant(testsupport::Planted::kFifo, settings));

  auto app = StartApp();
  ASSERT_NE(app, nullptr);
  // The daemon runs: the app got past its settings, its window and node.log.
  const auto daemon = WaitForDaemon();
  ASSERT_TRUE(daemon) << app->Output(testsupport::Stream::kStderr);

  ASSERT_TRUE(app->Signal(SIGTERM));
  const auto status = app->Wait(milliseconds(3000));
  ASSERT_TRUE(status) << "the app did not quit within 3 s";
  EXPECT_TRUE(status->ExitedWith(0)) << status->ToString();
  EXPECT_FALSE(ProcessAlive(*daemon));
  EXPECT_TRUE(isFifo(nodeLog()));
  EXPECT_TRUE(isFifo(settings)) << "replaced by the settings";
}

}  // namespace
}  // namespace tests
