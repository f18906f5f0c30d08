// The command intake on arbitrary bytes. The first byte sets how many bytes the input hands
// out per read (0: all at once), the second the line limit of the line reader; the rest is
// the input stream. The line reader must split exactly as a plain split on "\n" does, the
// decoder must accept only well-formed commands, and every log line must stay one line. A
// violation aborts.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "node/base/fake_clock.h"
#include "node/base/log.h"
#include "node/desktopnode/intake/command_intake.h"
#include "node/desktopnode/intake/line_reader.h"

namespace {

using desktopnode::Command;

// The lines a plain split gives: "\n" ends a line, a "\r" just before it is dropped, a last
// unterminated piece is a line too; a line over limit is only marked.
std::vector<std::string> plainSplit(std::string_view in, std::size_t limit) {
  std::vector<std::string> out;
  while (!in.empty()) {
    const std::size_t nl = in.find('\n');
    std::string_view line = in.substr(0, nl);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    out.push_back(line.size() > limit ? std::string("\x01too long") : std::string(line));
    if (nl == std::string_view::npos) break;
    in.remove_prefix(nl + 1);
  }
  return out;
}

class CheckingSink final : public base::LogSink {
 public:
  void Write(std::string_view line) override {
    if (line.empty() || line.back() != '\n') std::abort();
    if (line.find('\n') != line.size() - 1) std::abort();
    if (line.find("event=command") == std::string_view::npos) std::abort();
  }
};

class Roles final : public desktopnode::ActionIntake, public desktopnode::OwnerIntake {
 public:
  bool TryPutAction(Command cmd) override { return check(cmd) && ++actions <= 8; }
  void Inspect(const Command& cmd) override { check(cmd); }
  bool TryPutBind(Command cmd) override { return check(cmd) && ++binds <= 2; }
  int actions = 0;
  int binds = 0;

 private:
  // What reaches a role has passed the intake's checks.
  static bool check(const Command& cmd) {
    if (cmd.ID.empty() || cmd.ID.size() > 64) std::abort();
    for (char c : cmd.ID) {
      const bool ok =
          (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
      if (!ok) std::abort();
    }
    if (cmd.Inspect.size() > desktopnode::kMaxStatementBytes) std::abort();
    if (cmd.Bind.size() > desktopnode::kMaxStatementBytes) std::abort();
    if (!cmd.Confirm.empty() && (cmd.Bind.empty() || cmd.Confirm.size() != 9)) std::abort();
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t chunk = data[0];
  const std::size_t limit = static_cast<std::size_t>(data[1]) * 97;
  const std::string input(reinterpret_cast<const char*>(data) + 2, size - 2);

  // The line reader against the plain split.
  {
    desktopnode::StringReader in(input, chunk);
    desktopnode::BufferedReader buffered(in);
    std::vector<std::string> got;
    for (;;) {
      desktopnode::LimitedLine line = desktopnode::readLimitedLine(buffered, limit);
      if (line.err) {
        if (!line.err.Is(desktopnode::ErrEndOfInput())) std::abort();
        break;
      }
      if (line.too_long && !line.line.empty()) std::abort();
      got.push_back(line.too_long ? std::string("\x01too long") : line.line);
      if (got.size() > input.size() + 1) std::abort();
    }
    if (got != plainSplit(input, limit)) std::abort();
  }

  // The decoder on the whole input as one line.
  base::Result<Command> cmd = desktopnode::decodeCommandLine(input);
  if (!cmd.ok() && cmd.error().text() != "not a velmo-korvex/desktop-node-command@1 line") {
    std::abort();
  }

  // The whole intake, with and without the roles.
  for (bool with_roles : {false, true}) {
    Roles roles;
    desktopnode::CommandRoles targets;
    if (with_roles) {
      targets.contribution = &roles;
      targets.owner = &roles;
      targets.owner_binding = true;
    }
    desktopnode::StringReader in(input, chunk);
    CheckingSink sink;
    base::FakeClock clock;
    desktopnode::readCommands(
        in, [&](const Command& c) { return desktopnode::HandleCommand(c, targets); },
        base::Logger(sink, clock));
  }
  return 0;
}
