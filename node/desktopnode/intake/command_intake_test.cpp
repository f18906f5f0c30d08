/*
 * Tests command decoding, the checks in HandleCommand, and readCommands' line handling and
 * logging. A capturing log sink removes the timestamp so whole log lines can be compared. Two fake
 * roles stand in for the real ones: a bounded action queue, and an owner that records inspects and
 * queues binds. Both use the production capacities, so tests that fill the queues hit the real
 * limits. Tables of cases drive most tests, and each case is tried against three role setups where
 * that matters.
 */
#include "node/desktopnode/intake/command_intake.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "node/base/bounded_queue.h"
#include "node/base/fake_clock.h"

namespace desktopnode {
namespace {

// These texts repeat the production wording, so any change to it fails these tests.
constexpr char kV[] = "velmo-korvex/desktop-node-command@1";
constexpr char kNotALine[] = "not a velmo-korvex/desktop-node-command@1 line";
constexpr char kOwnerNotConfigured[] =
    "the owner binding is not configured on this network (its preset names no binding registry)";

// Log messages without their date and time.
class CapturingSink final : public base::LogSink {
 public:
  // The logger's 20-character date and time prefix and the final newline are cut off; every line
  // written here is assumed to have both.
  void Write(std::string_view line) override {
    std::lock_guard g(mu_);
    // "2006/01/02 15:04:05 " then the message and a newline.
    lines_.emplace_back(line.substr(20, line.size() - 21));
  }
  void clear() {
    std::lock_guard g(mu_);
    lines_.clear();
  }
  std::vector<std::string> lines() const {
    std::lock_guard g(mu_);
    return lines_;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

class QueueActions final : public ActionIntake {
 public:
  // A full queue returns false, which HandleCommand turns into "too many actions pending".
  bool TryPutAction(Command cmd) override { return queue.TryPut(std::move(cmd)); }
  base::BoundedQueue<Command> queue{kActionQueueCapacity};
};

class RecordingOwner final : public OwnerIntake {
 public:
  // Inspects are only recorded and never bounded, matching the rule that an inspect does not
  // queue.
  void Inspect(const Command& cmd) override { inspected.push_back(cmd); }
  bool TryPutBind(Command cmd) override { return binds.TryPut(std::move(cmd)); }
  std::vector<Command> inspected;
  base::BoundedQueue<Command> binds{kBindQueueCapacity};
};

TEST(DecodeCommandLineTest, Accepted) {
  struct Case {
    std::string line;
    Command want;
  };
  // This is the schema member, ready to splice into each case's JSON.
  const std::string v = std::string("\"v\":\"") + kV + "\"";
  const Case cases[] = {
      // As the app writes it: keys sorted, compact.
      {"{\"id\":\"0123456789abcdef\",\"probe\":\"join\"," + v + "}",
       {"0123456789abcdef", "join", "", "", ""}},
      {"{" + v + " , \"bind\" : \"s\", \"confirm\":\"AB12-CD34\", \"id\":\"b1\"}",
       {"b1", "", "s", "AB12-CD34", ""}},
      {"{\"inspect\":\"a\\/b\\n\"," + v + ",\"id\":\"i1\"}", {"i1", "", "", "", "a/b\n"}},
      // Keys that differ only in letter case match; a repeated key's later value counts.
      {"{\"V\":\"" + std::string(kV) + "\",\"ID\":\"x\",\"Probe\":\"pause\"}",
       {"x", "pause", "", "", ""}},
      {"{" + v + ",\"id\":\"first\",\"id\":\"second\"}", {"second", "", "", "", ""}},
      {"{" + v + ",\"id\":\"exact\",\"ID\":\"folded\"}", {"folded", "", "", "", ""}},
      {"{" + v + ",\"iD\":\"folded\",\"id\":\"exact\"}", {"exact", "", "", "", ""}},
      {"{\"v\":\"wrong\",\"V\":\"" + std::string(kV) + "\"}", {"", "", "", "", ""}},
      // null counts as the empty text.
      {"{" + v + ",\"id\":\"n\",\"probe\":null,\"bind\":null,\"confirm\":null,\"inspect\":null}",
       {"n", "", "", "", ""}},
      // Only the first value is read.
      {"{" + v + ",\"id\":\"t\"} trailing {\"x\": garbage", {"t", "", "", "", ""}},
      {"{" + v + ",\"id\":\"t\"}{\"v\":1}", {"t", "", "", "", ""}},
  };
  // Each line must decode to exactly the listed command, with the later value winning for a
  // repeated key.
  for (const Case& c : cases) {
    base::Result<Command> got = decodeCommandLine(c.line);
    ASSERT_TRUE(got.ok()) << c.line << ": " << got.error().text();
    EXPECT_EQ(*got, c.want) << c.line;
  }
}

TEST(DecodeCommandLineTest, Refused) {
  const std::string v = std::string("\"v\":\"") + kV + "\"";
  const std::string lines[] = {
      "{\"id\":\"a\",\"probe\":\"join\",\"v\":\"velmo-korvex/desktop-node-command@2\"}",
      "{\"id\":\"a\",\"probe\":\"join\",\"extra\":\"x\"," + v + "}",
      "[{\"id\":\"a\"," + v + "}]",
      "{\"id\":7,\"probe\":\"join\"," + v + "}",
      "{\"id\":\"a\",\"probe\":true," + v + "}",
      "{\"id\":\"a\",\"probe\":{\"x\":1}," + v + "}",
      "{\"id\":\"a\",\"probe\":[\"join\"]," + v + "}",
      "{\"id\":\"a\",\"probe\":\"join\"}",                // no schema
      "{\"v\":\"VELMO-KORVEX/desktop-node-command@1\"}",  // the value is compared exactly
      "{\"id\":\"a\"," + v,                               // cut short
      "{\"\":\"x\"," + v + "}",
      "null",
      "\"" + std::string(kV) + "\"",
      "{v:1}",
      "",
  };
  // Every kind of bad input here (wrong version, extra key, array, non-text value, missing v, a v
  // in other case, a cut line, null, a bare string, empty input) gets the one refusal text.
  for (const std::string& line : lines) {
    base::Result<Command> got = decodeCommandLine(line);
    ASSERT_FALSE(got.ok()) << line;
    EXPECT_EQ(got.error().text(), kNotALine) << line;
  }
}

struct RoleSetup {
  const char* name;
  bool contribution;
  bool owner_binding;
};

TEST(HandleCommandTest, ChecksInOrder) {
  // The statement limit is inclusive: 4096 bytes pass and 4097 are refused.
  const std::string statement(4096, 's');
  const std::string too_long(4097, 's');
  const std::string id64(64, 'a');
  struct Case {
    Command cmd;
    std::string none;     // without the roles
    std::string unbound;  // roles, but a preset without the owner binding
    std::string full;     // roles and owner binding; "" = accepted
  };
  const std::string noContribution = "the contribution role is not configured";
  const std::string noOwner =
      "the owner binding comes with the contribution role, which is not configured";
  const std::string oneOfThree = "a command carries one action: probe, bind or inspect";
  const std::string oneOfTwo = "a command carries one action: probe or bind";
  const std::string malformed = "the action id is malformed";
  const std::string notCode = "the confirmation is not an owner check code";
  const std::string tooLong = "the statement is too long";
  // Each row gives the refusal with no roles, with roles but no owner binding, and with both. For
  // example, the row with an id and "AB12-CD34" but no bind is refused the same way in all three.
  const Case cases[] = {
      {{"a1", "join", "", "", ""}, noContribution, "", ""},
      {{"A-z-9", "pause", "", "", ""}, noContribution, "", ""},
      {{id64, "resume", "", "", ""}, noContribution, "", ""},
      {{"a", "leave", "", "", ""}, noContribution, "", ""},
      {{id64 + "a", "join", "", "", ""}, noContribution, malformed, malformed},
      {{"", "join", "", "", ""}, noContribution, malformed, malformed},
      {{"a_1", "join", "", "", ""}, noContribution, malformed, malformed},
      {{"a\n", "join", "", "", ""}, noContribution, malformed, malformed},
      {{"a1", "", "", "", ""}, noContribution, "unknown action \"\"", "unknown action \"\""},
      {{"a1", "Join", "", "", ""},
       noContribution,
       "unknown action \"Join\"",
       "unknown action \"Join\""},
      {{"a1", "x\"y\n\xff", "", "", ""},
       noContribution,
       "unknown action \"x\\\"y\uFFFD\"",
       "unknown action \"x\\\"y\uFFFD\""},
      {{"bad id", "nope", "", "", ""},
       noContribution,
       "unknown action \"nope\"",
       "unknown action \"nope\""},
      {{"a1", "join", "", "AB12-CD34", ""},
       "a confirmation comes with a bind",
       "a confirmation comes with a bind",
       "a confirmation comes with a bind"},
      // Inspect.
      {{"i1", "", "", "", statement}, noOwner, kOwnerNotConfigured, ""},
      {{"i1", "join", "", "", "s"}, oneOfThree, oneOfThree, oneOfThree},
      {{"i1", "", "s", "", "s"}, oneOfThree, oneOfThree, oneOfThree},
      {{"i1", "", "", "AB12-CD34", "s"}, oneOfThree, oneOfThree, oneOfThree},
      {{"i 1", "", "", "", "s"}, noOwner, kOwnerNotConfigured, malformed},
      {{"i1", "", "", "", too_long}, noOwner, kOwnerNotConfigured, tooLong},
      // Bind.
      {{"b1", "", statement, "AB12-CD34", ""}, noOwner, kOwnerNotConfigured, ""},
      {{"b1", "", "s", "", ""}, noOwner, kOwnerNotConfigured, ""},
      {{"b1", "join", "s", "", ""}, oneOfTwo, oneOfTwo, oneOfTwo},
      {{"b1", "", "s", "ab12-CD34", ""}, notCode, notCode, notCode},
      {{"b1", "", "s", "AB12CD34", ""}, notCode, notCode, notCode},
      {{"b1", "", "s", "AB12-CD345", ""}, notCode, notCode, notCode},
      {{"b1", "", "s", "AG12-CD34", ""}, notCode, notCode, notCode},
      {{"b_1", "", "s", "", ""}, noOwner, kOwnerNotConfigured, malformed},
      {{"b1", "", too_long, "", ""}, noOwner, kOwnerNotConfigured, tooLong},
  };
  const RoleSetup setups[] = {
      {"none", false, false}, {"unbound", true, false}, {"full", true, true}};
  for (const Case& c : cases) {
    for (const RoleSetup& s : setups) {
      QueueActions actions;
      RecordingOwner owner;
      CommandRoles roles;
      if (s.contribution) {
        roles.contribution = &actions;
        roles.owner = &owner;
      }
      roles.owner_binding = s.owner_binding;
      // Picks the row's column for this setup: none, unbound or full.
      const std::string& want = s.contribution ? (s.owner_binding ? c.full : c.unbound) : c.none;
      const base::Error err = HandleCommand(c.cmd, roles);
      EXPECT_EQ(err ? err.text() : "", want) << s.name << " id=" << c.cmd.ID;
      // A refusal because the owner binding is missing must be the sentinel itself, not only its
      // text.
      if (want == kOwnerNotConfigured) {
        EXPECT_TRUE(err.Is(ErrOwnerBindingNotConfigured()));
      }
      // An accepted command reached exactly one role, whole.
      const bool accepted = !err;
      // The count sums all three sinks: an accepted command lands in exactly one, a refused one in
      // none.
      std::size_t reached = actions.queue.size() + owner.inspected.size() + owner.binds.size();
      EXPECT_EQ(reached, accepted ? 1u : 0u) << s.name << " id=" << c.cmd.ID;
      if (accepted) {
        // Takes the command from whichever sink received it and checks it arrived unchanged.
        Command got = owner.inspected.empty() ? actions.queue.size() > 0 ? *actions.queue.TryGet()
                                                                         : *owner.binds.TryGet()
                                              : owner.inspected[0];
        EXPECT_EQ(got, c.cmd);
      }
    }
  }
}

TEST(HandleCommandTest, FullQueuesRefuse) {
  QueueActions actions;
  RecordingOwner owner;
  const CommandRoles roles{&actions, &owner, true};
  // Eight joins fill kActionQueueCapacity; nothing drains the queue, so the ninth is refused.
  for (int i = 0; i < 8; ++i) {
    EXPECT_FALSE(HandleCommand({"j" + std::to_string(i), "join", "", "", ""}, roles)) << i;
  }
  EXPECT_EQ(HandleCommand({"j8", "join", "", "", ""}, roles).text(), "too many actions pending");
  // kBindQueueCapacity is 2, so the third bind is refused.
  EXPECT_FALSE(HandleCommand({"b1", "", "s", "", ""}, roles));
  EXPECT_FALSE(HandleCommand({"b2", "", "s", "", ""}, roles));
  EXPECT_EQ(HandleCommand({"b3", "", "s", "", ""}, roles).text(), "too many actions pending");
  // An inspect runs at once and does not queue.
  EXPECT_FALSE(HandleCommand({"i1", "", "", "", "s"}, roles));
  EXPECT_EQ(owner.inspected.size(), 1u);
}

class ReadCommandsTest : public ::testing::Test {
 protected:
  std::vector<std::string> run(ByteReader& in, const CommandFunc& command) {
    readCommands(in, command, base::Logger(sink_, clock_, ""));
    return sink_.lines();
  }
  std::vector<std::string> run(std::string input, const CommandFunc& command) {
    // Every run logs through the same sink and fake clock, so only message text is compared.
    StringReader in(std::move(input), 1000);
    return run(in, command);
  }
  CapturingSink sink_;
  base::FakeClock clock_;
};

TEST_F(ReadCommandsTest, LogsEachLine) {
  QueueActions actions;
  RecordingOwner owner;
  const CommandRoles roles{&actions, &owner, true};
  std::vector<Command> seen;
  auto command = [&](const Command& cmd) {
    seen.push_back(cmd);
    return HandleCommand(cmd, roles);
  };
  const std::string v = std::string("\"v\":\"") + kV + "\"";
  // The lines in order are: an accepted join, three blank lines, a line with the wrong schema, an
  // over-long blank line, an inspect, two binds, a bind with a bad code, an action-less command
  // and a final leave with no newline.
  const std::string input =
      "{\"id\":\"a1\",\"probe\":\"join\"," + v + "}\n" + "\n" + "   \t \r\n" +
      "\u00a0\u3000\n" +  // skipped silently
      "{\"id\":\"a1\",\"probe\":\"join\",\"v\":\"velmo-korvex/desktop-node-command@2\"}\n" +
      std::string(100000, ' ') + "\n" +  // too long, even blank
      "  {\"id\":\"i1\",\"inspect\":\"velmo:secret-statement\"," + v + "}  \r\n" +
      "{\"bind\":\"velmo:secret-statement\",\"confirm\":\"AB12-CD34\",\"id\":\"b1\"," + v + "}\n" +
      "{\"bind\":\"velmo:secret-statement\",\"id\":\"b2\"," + v + "}\n" +
      "{\"bind\":\"s\",\"confirm\":\"ab12-CD34\",\"id\":\"b3\"," + v + "}\n" + "{\"id\":\"a2\"," +
      v + "}\n" + "{\"id\":\"a3\",\"probe\":\"leave\"," + v + "}";  // last line, no newline
  const std::vector<std::string> want = {
      "event=command id=a1 probe=join",
      "event=command_refused reason=\"not a velmo-korvex/desktop-node-command@1 line\"",
      "event=command_refused reason=\"a line longer than the command limit\"",
      "event=command id=i1 inspect=statement",
      "event=command id=b1 bind=statement confirmed=true",
      "event=command id=b2 bind=statement confirmed=false",
      "event=command_refused reason=\"the confirmation is not an owner check code\"",
      "event=command_refused reason=\"unknown action \\\"\\\"\"",
      "event=command id=a3 probe=leave",
  };
  EXPECT_EQ(run(input, command), want);
  // Seven lines decode and reach the command function. The wrong-schema line and the over-long
  // line never do.
  EXPECT_EQ(seen.size(), 7u);
  EXPECT_EQ(actions.queue.size(), 2u);
  EXPECT_EQ(owner.binds.size(), 2u);
  ASSERT_EQ(owner.inspected.size(), 1u);
  // The statement reached the role, yet no log line above contains it.
  EXPECT_EQ(owner.inspected[0].Inspect, "velmo:secret-statement");
}

TEST_F(ReadCommandsTest, WithoutRoles) {
  const CommandRoles roles;
  // With no roles, an action, even one with no probe, is refused for the missing contribution role
  // before its name is checked. An inspect or bind gets the owner refusal.
  auto command = [&](const Command& cmd) { return HandleCommand(cmd, roles); };
  const std::string v = std::string("\"v\":\"") + kV + "\"";
  const std::string input = "{\"id\":\"a1\"," + v + "}\n" + "{\"id\":\"a1\",\"probe\":\"join\"," +
                            v + "}\n" + "{\"id\":\"i1\",\"inspect\":\"s\"," + v + "}\n" +
                            "{\"id\":\"b1\",\"bind\":\"s\"," + v + "}\n";
  const std::string noOwner =
      "event=command_refused reason=\"the owner binding comes with the contribution role, "
      "which is not configured\"";
  EXPECT_EQ(run(input, command),
            (std::vector<std::string>{
                "event=command_refused reason=\"the contribution role is not configured\"",
                "event=command_refused reason=\"the contribution role is not configured\"", noOwner,
                noOwner}));
}

TEST_F(ReadCommandsTest, OutsideTextCannotBreakALogLine) {
  // Whatever the command function accepts, an id or action reaches the log on one line.
  auto accept = [](const Command&) { return base::Error(); };
  const std::string v = std::string("\"v\":\"") + kV + "\"";
  const std::vector<std::string> got =
      run("{\"id\":\"x\\nevent=forged\",\"probe\":\"a\\r\\nb\"," + v + "}\n", accept);
  // Sanitizing drops the newline from the id and the carriage return and newline from the probe,
  // so a forged event stays inside one line.
  EXPECT_EQ(got, std::vector<std::string>{"event=command id=xevent=forged probe=ab"});
  auto refuse = [](const Command& cmd) { return base::Error::New("no: " + cmd.ID); };
  sink_.clear();
  const std::vector<std::string> refused = run("{\"id\":\"x\\ny\"," + v + "}\n", refuse);
  // A refusal reason goes through %q, so its newline appears escaped as \n.
  EXPECT_EQ(refused, std::vector<std::string>{"event=command_refused reason=\"no: x\\ny\""});
}

// Data, then a read error.
class FailingReader final : public ByteReader {
 public:
  explicit FailingReader(std::string data) : data_(std::move(data)) {}
  // The first call returns up to n bytes of data, and every later call fails. Data longer than n
  // would be lost.
  base::Result<std::size_t> Read(char* buf, std::size_t n) override {
    if (done_) return base::Error::New("read /dev/stdin: input/output error");
    done_ = true;
    const std::size_t take = std::min(n, data_.size());
    data_.copy(buf, take);
    return take;
  }

 private:
  std::string data_;
  bool done_ = false;
};

TEST_F(ReadCommandsTest, EndOfInputIsSilentReadErrorIsLogged) {
  auto accept = [](const Command&) { return base::Error(); };
  EXPECT_TRUE(run("", accept).empty());
  // The second line is cut short. The read error ends the run, the partial line is never decoded,
  // and only the error is logged.
  FailingReader failing("{\"id\":\"a\",\"probe\":\"join\",\"v\":\"" + std::string(kV) +
                        "\"}\n{\"id\":\"b\",\"pro");
  EXPECT_EQ(run(failing, accept),
            (std::vector<std::string>{
                "event=command id=a probe=join",
                "event=command_input_closed error=\"read /dev/stdin: input/output error\""}));
}

TEST_F(ReadCommandsTest, UsesAGivenBufferedReader) {
  auto accept = [](const Command&) { return base::Error(); };
  // Lines already buffered before readCommands starts are not lost.
  StringReader raw("{\"id\":\"a\",\"probe\":\"join\",\"v\":\"" + std::string(kV) + "\"}\n" +
                   "{\"id\":\"b\",\"probe\":\"pause\",\"v\":\"" + std::string(kV) + "\"}\n");
  BufferedReader buffered(raw);
  // The first line is consumed before readCommands starts, so only the second one is logged. This
  // shows reading goes on from where the given buffer stands.
  ASSERT_FALSE(readLimitedLine(buffered, kMaxCommandLine).err);
  EXPECT_EQ(run(buffered, accept), std::vector<std::string>{"event=command id=b probe=pause"});
}

}  // namespace
}  // namespace desktopnode
