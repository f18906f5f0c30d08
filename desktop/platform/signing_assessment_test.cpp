/*
 * Runs SigningAssessment on shell scripts written into a temporary folder, each of which records
 * the arguments it was given. The cases check verdicts read from either stream, a failing exit
 * status or a kill by signal, repair of invalid UTF-8, missing or non-executable tools, the time
 * limit and the output cap.
 */
#include "desktop/platform/signing_assessment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>

#include "testsupport/temp_dir.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using SigningStatus::Assessment;

class SigningAssessmentTest : public ::testing::Test {
 protected:
  // A stand-in for the assessment tool: a shell script with this body.
  std::string tool(const std::string& body) {
    // The counter gives each case's script a new file name, so no case writes over an earlier one.
    const std::string path = m_dir.File("tool-" + std::to_string(m_tools++));
    EXPECT_TRUE(testsupport::WriteFile(path, "#!/bin/sh\n" + body + "\n"));
    ::chmod(path.c_str(), 0755);
    return path;
  }
  std::string argsFile() const { return m_dir.File("args"); }

  testsupport::TempDir m_dir;
  int m_tools = 0;
};

TEST_F(SigningAssessmentTest, RunsTheToolOnTheAppAndReadsItsVerdict) {
  // Writes one argument per line, which is the shape the expected argument text has; the bodies'
  // "$5" is the fifth argument, the app path.
  const std::string record = "printf '%s\\n' \"$@\" > " + argsFile() + "\n";
  // Exit status decides acceptance: "accepted" text with exit 3 or a kill gives false and no
  // source, while a rejecting tool's source line is still read.
  const struct {
    const char* what;
    std::string body;
    std::optional<Assessment> expected;
  } cases[] = {
      {"accepted", record + "echo \"$5: accepted\" >&2\necho 'source=Notarized Developer ID' >&2",
       Assessment{true, "Notarized Developer ID"}},
      {"accepted on standard output", record + "echo \"$5: accepted\"\necho source=Developer ID",
       Assessment{true, "Developer ID"}},
      {"rejected",
       record + "echo \"$5: rejected\" >&2\necho 'source=no usable signature' >&2\nexit 3",
       Assessment{false, "no usable signature"}},
      {"accepted words, failing status", record + "echo \"$5: accepted\" >&2\nexit 3",
       Assessment{false, std::nullopt}},
      {"killed by a signal", record + "echo \"$5: accepted\" >&2\nkill -9 $$",
       Assessment{false, std::nullopt}},
      {"invalid UTF-8 is repaired", record + "printf 'source=\\377ok\\n' >&2",
       Assessment{false, "\xEF\xBF\xBDok"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh runner and script per case, so each args file belongs to that case alone.
    const SigningAssessment runner(tool(c.body));
    EXPECT_EQ(runner.assess("/opt/velmo-korvex"), c.expected);
    std::string args;
    ASSERT_TRUE(testsupport::ReadFile(argsFile(), &args));
    // The app path must come last, after the fixed flags, in this order.
    EXPECT_EQ(args, "--assess\n--type\nexecute\n-vv\n/opt/velmo-korvex\n");
  }
}

TEST_F(SigningAssessmentTest, NoToolGivesNoAssessment) {
#if !defined(__APPLE__)
  EXPECT_EQ(SigningAssessment::systemTool(), std::nullopt);
#endif
  // Three ways to no verdict: no tool, a path with nothing there, and a script never made
  // executable.
  EXPECT_EQ(SigningAssessment(std::nullopt).assess("/opt/velmo-korvex"), std::nullopt);
  EXPECT_EQ(SigningAssessment(m_dir.File("missing")).assess("/opt/velmo-korvex"), std::nullopt);
  const std::string notExecutable = m_dir.File("plain");
  ASSERT_TRUE(testsupport::WriteFile(notExecutable, "#!/bin/sh\necho ': accepted'\n"));
  EXPECT_EQ(SigningAssessment(notExecutable).assess("/opt/velmo-korvex"), std::nullopt);
}

TEST_F(SigningAssessmentTest, AToolThatHangsIsKilledAtTheLimitAndGivesNoAssessment) {
  // exec turns the shell into the sleep itself, so the process killed at 300 ms is the one that
  // would otherwise run 30 s.
  const SigningAssessment runner(tool("echo 'x: accepted' >&2\nexec /bin/sleep 30"),
                                 {.time = 300ms, .output = 1024});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(runner.assess("/opt/velmo-korvex"), std::nullopt);
  const auto took = std::chrono::steady_clock::now() - start;
  // At least the limit, and far below the 30 s sleep, so the kill came from the limit.
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 5s);
}

TEST_F(SigningAssessmentTest, OutputBeyondTheCapIsDropped) {
  // A quarter megabyte of padding between two source lines: with a 64 KiB cap the second
  // never arrives, and the run still ends as soon as the tool does.
  const SigningAssessment runner(tool("echo 'x: accepted' >&2\necho source=early >&2\n"
                                      "head -c 262144 /dev/zero | tr '\\000' 'a' >&2\n"
                                      "echo >&2\necho source=late >&2"),
                                 {.time = 20s, .output = 64 * 1024});
  const auto start = std::chrono::steady_clock::now();
  // The padding is 262144 bytes against a cap of 65536 on the error stream, so "source=late" falls
  // past the cap and "early" is the last source line kept.
  EXPECT_EQ(runner.assess("/opt/velmo-korvex"), (Assessment{true, "early"}));
  // Well under the 20 s limit: output past the cap is still read off the stream, so the tool never
  // stalls on it until killed.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

}  // namespace
}  // namespace vk
