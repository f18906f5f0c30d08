// The app model's one code-signing assessment per launch, with a stand-in tool that counts
// its runs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QThread>

#include "desktop/model/app_model.h"
#include "desktop/testing/model_fixture.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using apptest::ModelFixture;

// tool() writes a shell script that first appends its fifth argument to the runs file and then
// runs the given body. Each line in that file is one run of the tool.
class AppModelSigningTest : public ::testing::Test {
 protected:
  std::string tool(const std::string& body) {
    const std::string path = m_dir.File("tool");
    EXPECT_TRUE(testsupport::WriteFile(path, "#!/bin/sh\necho \"$5\" >> " + runs() + "\n" + body));
    ::chmod(path.c_str(), 0755);
    return path;
  }
  std::string runs() const { return m_dir.File("runs"); }
  // Each echo ends its line with a newline, so the text splits into one entry per run. A missing
  // or empty file gives no entries.
  std::vector<std::string> runLines() const {
    std::string text;
    testsupport::ReadFile(runs(), &text);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find('\n', at);
      lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return lines;
  }
  // A null tool means the fixture has no signing tool. m_onMainThread turns false for good once
  // any change arrives on a thread other than the application's.
  std::unique_ptr<ModelFixture> fixture(std::optional<std::string> tool,
                                        SigningAssessment::Limits limits = {}) {
    ModelFixture::Setup setup;
    setup.signingTool = std::move(tool);
    setup.signingLimits = limits;
    auto f = std::make_unique<ModelFixture>(m_dir.path(), setup);
    QObject::connect(&f->model(), &AppModel::changed, [this] {
      ++m_changes;
      m_onMainThread = m_onMainThread && QThread::currentThread() == qApp->thread();
    });
    return f;
  }

  testsupport::TempDir m_dir;
  int m_changes = 0;
  bool m_onMainThread = true;
};

// The tool sleeps first, so both early calls come before any result. Its stderr lines give
// accepted with the source Notarized.
TEST_F(AppModelSigningTest, OneAssessmentPerLaunchPublishedOnTheMainThread) {
  auto f = fixture(tool("/bin/sleep 0.2\necho \"$5: accepted\" >&2\necho source=Notarized >&2\n"));
  AppModel& m = f->model();
  m.checkGatekeeper();
  m.checkGatekeeper();
  // The tool is still running: nothing has arrived.
  EXPECT_EQ(m.gatekeeper(), std::nullopt);
  ASSERT_TRUE(apptest::waitFor([&] { return m.gatekeeper().has_value(); }, 20s));
  EXPECT_EQ(m.gatekeeper(), (SigningStatus::Assessment{true, "Notarized"}));
  EXPECT_TRUE(m_onMainThread);
  m.checkGatekeeper();
  // The runs file holds exactly one line, the bundle's path, so the three calls started the tool
  // once.
  f.reset();  // joins any assessment still running
  EXPECT_EQ(runLines(), std::vector<std::string>{m_dir.path() + "/bundle"});
}

TEST_F(AppModelSigningTest, WithoutAToolTheAssessmentStaysEmpty) {
  auto f = fixture(std::nullopt);
  f->model().checkGatekeeper();
  // Without a tool the delivery still comes, once, holding no assessment. processEvents then runs
  // any queued delivery before the count is checked again.
  ASSERT_TRUE(apptest::waitFor([&] { return m_changes == 1; }, 10s));
  EXPECT_EQ(f->model().gatekeeper(), std::nullopt);
  f->model().checkGatekeeper();
  QCoreApplication::processEvents();
  EXPECT_EQ(m_changes, 1);
}

TEST_F(AppModelSigningTest, AHangingToolEndsAtItsLimitWithNoAssessment) {
  // The script execs sleep so the sleep becomes the tool's own process. The 200 ms limit must end
  // it well inside the five-second bound.
  auto f = fixture(tool("exec /bin/sleep 30\n"), {.time = 200ms, .output = 1024});
  const auto begin = std::chrono::steady_clock::now();
  f->model().checkGatekeeper();
  ASSERT_TRUE(apptest::waitFor([&] { return m_changes == 1; }, 10s));
  EXPECT_EQ(f->model().gatekeeper(), std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s);
}

TEST_F(AppModelSigningTest, AModelThatGoesWhileTheToolRunsWaitsForIt) {
  auto f = fixture(tool("/bin/sleep 0.2\necho ': accepted' >&2\n"));
  f->model().checkGatekeeper();
  // The tool wrote its run line before sleeping, so the single line shows that the run began once
  // before the model went.
  f.reset();
  // The result posted just before the model went must not reach it (the sanitizers watch).
  QCoreApplication::processEvents();
  EXPECT_EQ(runLines().size(), 1u);
}

}  // namespace
}  // namespace vk
