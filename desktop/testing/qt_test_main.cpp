// The main of the app's test programs: GoogleTest inside a QApplication, on the offscreen
// platform unless the environment names another, so widgets, timers and socket notifiers
// work without a display. The offscreen screen is a desktop's (the platform's own is
// 800x800, narrower than the window opens at a large font): tests of smaller screens pretend
// them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// A folder of the test's own holding the offscreen platform's screen, removed at exit.
class ScreenConfig {
 public:
  ScreenConfig() {
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/vk-qt-test-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) return;
    m_folder = folder;
    m_file = m_folder + "/screens.json";
    std::FILE* out = std::fopen(m_file.c_str(), "w");
    if (out == nullptr) return;
    std::fputs(R"({"screens": [{"name": "tests", "x": 0, "y": 0, "width": 1440, "height": 900,)"
               R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})",
               out);
    m_written = std::fclose(out) == 0;
  }
  ~ScreenConfig() {
    if (!m_file.empty()) ::unlink(m_file.c_str());
    if (!m_folder.empty()) ::rmdir(m_folder.c_str());
  }
  ScreenConfig(const ScreenConfig&) = delete;
  ScreenConfig& operator=(const ScreenConfig&) = delete;

  // The platform to ask for: the offscreen one with this screen, or as it comes.
  std::string platform() const {
    return m_written ? "offscreen:configfile=" + m_file : std::string("offscreen");
  }

 private:
  std::string m_folder;
  std::string m_file;
  bool m_written = false;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const ScreenConfig screen;
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform == nullptr || std::string_view(platform) == "offscreen") {
    setenv("QT_QPA_PLATFORM", screen.platform().c_str(), 1);
  }
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
