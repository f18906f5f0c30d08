// Command lines on the daemon's standard input as the app writes them, and the lines it
// refuses: each refusal is one log line, in the order of the input, and never stops the
// reader or the daemon. The daemon reads commands only with the contribution role
// (-control=stdin needs -probe-network); until the daemon carries that role these tests are
// skipped with the start's own refusal as the reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "node/base/quote.h"
#include "tests/daemon_harness.h"

namespace tests {
namespace {

constexpr std::string_view kSchema = "velmo-korvex/desktop-node-command@1";

std::string line(Json fields) { return fields.dump() + "\n"; }

class CommandTest : public DaemonTest {
 protected:
  // The daemon as the app runs it, reading commands; empty (and the test skipped) when this
  // daemon refuses to start with the contribution role.
  void StartReading() {
    std::vector<std::string> args = AppArgs();
    daemon_ = StartDaemon(args);
    ASSERT_NE(daemon_, nullptr);
    StatusWait w = WaitForStatus(status_file(), [](const Json& d) {
      return IsRunning(d) || d.value("state", "") == "error";
    });
    ASSERT_TRUE(w.matched) << daemon_->Output(testsupport::Stream::kStderr);
    if ((*w.doc)["state"] == "error") {
      const std::string error = (*w.doc).value("error", "");
      ASSERT_EQ(error.rfind("contribution: ", 0), 0u) << error;
      GTEST_SKIP() << "the daemon does not run the contribution role yet: " << error;
    }
  }

  // Waits until the log holds n lines with part; those lines.
  std::vector<std::string> WaitLogLines(std::string_view part, std::size_t n) {
    daemon_->WaitFor(
        testsupport::Stream::kStderr,
        [&](std::string_view err) { return LinesWith(err, part).size() >= n; }, kPatience);
    return LinesWith(daemon_->Output(testsupport::Stream::kStderr), part);
  }

  std::unique_ptr<testsupport::ChildProcess> daemon_;
};

TEST_F(CommandTest, RefusedLinesAreLoggedInOrderAndTheReaderGoesOn) {
  StartReading();
  if (IsSkipped() || HasFatalFailure()) return;

  struct Case {
    const char* name;
    std::string input;
    std::string reason;  // of the refusal; empty: no log line at all
  } cases[] = {
      {"too long", std::string(100000, 'x') + "\n", "a line longer than the command limit"},
      {"blank", "   \t \n", ""},
      {"other schema",
       line({{"id", "a1"}, {"probe", "join"}, {"v", "velmo-korvex/desktop-node-command@2"}}),
       "not a velmo-korvex/desktop-node-command@1 line"},
      {"extra key", line({{"id", "a1"}, {"probe", "join"}, {"v", kSchema}, {"x", "y"}}),
       "not a velmo-korvex/desktop-node-command@1 line"},
      {"a list", "[\"join\"]\n", "not a velmo-korvex/desktop-node-command@1 line"},
      {"id a number", line({{"id", 7}, {"probe", "join"}, {"v", kSchema}}),
       "not a velmo-korvex/desktop-node-command@1 line"},
      {"not JSON", "join now\r\n", "not a velmo-korvex/desktop-node-command@1 line"},
      {"confirm alone", line({{"confirm", "AB12-CD34"}, {"id", "a2"}, {"v", kSchema}}),
       "a confirmation comes with a bind"},
      {"probe and bind", line({{"bind", "x"}, {"id", "a3"}, {"probe", "join"}, {"v", kSchema}}),
       "a command carries one action: probe or bind"},
      {"inspect and probe",
       line({{"id", "a4"}, {"inspect", "x"}, {"probe", "join"}, {"v", kSchema}}),
       "a command carries one action: probe, bind or inspect"},
      {"lower-case check code",
       line({{"bind", "x"}, {"confirm", "ab12-CD34"}, {"id", "a5"}, {"v", kSchema}}),
       "the confirmation is not an owner check code"},
      {"malformed id", line({{"id", "a 6"}, {"probe", "join"}, {"v", kSchema}}),
       "the action id is malformed"},
      {"unknown action", line({{"id", "a7"}, {"probe", "dance"}, {"v", kSchema}}),
       "unknown action \"dance\""},
      {"no action", line({{"id", "a8"}, {"v", kSchema}}), "unknown action \"\""},
      {"statement too long",
       line({{"id", "a9"}, {"inspect", std::string(4097, 'x')}, {"v", kSchema}}),
       "the statement is too long"},
  };
  std::vector<std::string> want;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(daemon_->Write(c.input));
    if (!c.reason.empty()) want.push_back("event=command_refused reason=" + base::Quote(c.reason));
  }
  std::vector<std::string> got = WaitLogLines("event=command", want.size());
  ASSERT_EQ(got.size(), want.size()) << daemon_->Output(testsupport::Stream::kStderr);
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_TRUE(IsLogLine(got[i], want[i])) << "line " << i << ": " << got[i];
  }

  // End of input only ends the reading: the daemon runs on and stops normally.
  daemon_->CloseStdin();
  EXPECT_FALSE(daemon_->Wait(milliseconds(200)).has_value()) << "the daemon ended with its input";
  std::optional<testsupport::ExitStatus> status = Stop(*daemon_);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(status->ExitedWith(0)) << status->ToString();
  EXPECT_EQ(ReadStatus(status_file()).value_or(Json())["state"], "stopped");
  EXPECT_TRUE(
      LinesWith(daemon_->Output(testsupport::Stream::kStderr), "command_input_closed").empty());
}

// The app's own line for a join (keys sorted, as it writes them) is taken, and named in the
// log with its id.
TEST_F(CommandTest, TheAppsJoinLineIsAccepted) {
  StartReading();
  if (IsSkipped() || HasFatalFailure()) return;
  ASSERT_TRUE(daemon_->Write(line({{"id", "join-1"}, {"probe", "join"}, {"v", kSchema}})));
  std::vector<std::string> got = WaitLogLines("event=command", 1);
  ASSERT_EQ(got.size(), 1u) << daemon_->Output(testsupport::Stream::kStderr);
  EXPECT_TRUE(IsLogLine(got[0], "event=command id=join-1 probe=join")) << got[0];
}

}  // namespace
}  // namespace tests
