/*
 * Turns the app's JSON command lines into Command values and routes each to a role. readCommands
 * reads bounded lines, trims them and skips blank ones, decodes each with decodeCommandLine, and
 * passes the result to the caller's command function (normally HandleCommand); it logs one line
 * for the outcome. HandleCommand checks the command in a fixed order and passes an inspect to
 * inspectCommand and a bind to bindCommand. Actions go straight to the contribution role's queue.
 * No state is shared apart from the one sentinel error.
 */
#include "node/desktopnode/intake/command_intake.h"

#include <optional>

#include "node/base/quote.h"
#include "node/base/text.h"
#include "node/dpwire/json_fields.h"

namespace desktopnode {
namespace {

// Every decode failure, whatever DecodeJSON reported, is replaced by this single text.
constexpr std::string_view kNotACommandLine = "not a velmo-korvex/desktop-node-command@1 line";

// The line as decoded; every member a text.
struct commandLine {
  // Fields pairs each JSON key with the member that receives it, for the decoder's visitor.
  std::string V;
  std::string ID;
  std::string Probe;
  std::string Inspect;
  std::string Bind;
  std::string Confirm;

  template <class Visitor>
  void Fields(Visitor& v) {
    v.Field("v", V);
    v.Field("id", ID);
    v.Field("probe", Probe);
    v.Field("inspect", Inspect);
    v.Field("bind", Bind);
    v.Field("confirm", Confirm);
  }
};

// Checks ASCII only, with no locale. Bytes above 0x7F fail, so non-ASCII letters are refused in an
// id.
bool isAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// ^[A-Za-z0-9-]{1,64}$
bool validID(std::string_view id) {
  // A run of 64 'a' passes; 65 characters or an empty id fail.
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    if (!isAlnum(c) && c != '-') return false;
  }
  return true;
}

// ^[0-9A-F]{4}-[0-9A-F]{4}$
bool validCheckCode(std::string_view code) {
  // The code must be exactly 9 characters, as in "AB12-CD34". Lowercase hex, such as "ab12-CD34",
  // fails in the loop below.
  if (code.size() != 9) return false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    // Only the middle position may be, and must be, the hyphen.
    if (i == 4) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
      return false;
    }
  }
  return true;
}

bool isAction(std::string_view probe) {
  // The match is exact and case-sensitive, so "Join" is an unknown action.
  return probe == "join" || probe == "pause" || probe == "resume" || probe == "leave";
}

// This makes a plain error, not a sentinel, so these refusals are told apart only by their text.
base::Error refused(std::string_view text) { return base::Error::New(std::string(text)); }

// Outside text placed into a log line with %s: no control character can break the line.
std::string shown(std::string_view text) { return base::sanitize(text); }

}  // namespace

const base::Error& ErrOwnerBindingNotConfigured() {
  // A function-local static is built once, even under concurrent first calls. Every call returns
  // the same object, which is what Is compares against.
  static const base::Error kErr = base::Error::Sentinel(
      "the owner binding is not configured on this network (its preset names no binding "
      "registry)");
  return kErr;
}

base::Result<Command> decodeCommandLine(std::string_view line) {
  commandLine decoded;
  // Unknown keys are refused, and anything after the first JSON value is ignored.
  const base::Error err = dpwire::DecodeJSON(
      line, &decoded,
      dpwire::DecodeOptions{.refuse_unknown_keys = true, .allow_trailing_data = true});
  // A decode error and a schema value that is not exactly kCommandSchema give the same refusal.
  if (err || decoded.V != kCommandSchema) return refused(kNotACommandLine);
  // Command's member order (ID, Probe, Bind, Confirm, Inspect) differs from commandLine's, so the
  // moves follow Command's order.
  return Command{std::move(decoded.ID), std::move(decoded.Probe), std::move(decoded.Bind),
                 std::move(decoded.Confirm), std::move(decoded.Inspect)};
}

void readCommands(ByteReader& in, const CommandFunc& command, const base::Logger& log) {
  // The caller's BufferedReader is reused when its buffer is large enough, so lines it already
  // holds are read next. A smaller one, or any other reader, is read through a buffer of this
  // function's own.
  auto* buffered = dynamic_cast<BufferedReader*>(&in);
  // The own buffer lives in this optional so that it stays alive for the whole loop.
  std::optional<BufferedReader> own;
  if (buffered == nullptr || buffered->size() < kLineReadBuffer) {
    buffered = &own.emplace(in, kLineReadBuffer);
  }
  auto refuse = [&](std::string_view reason) {
    log.Printf("event=command_refused reason=%q", reason);
  };
  for (;;) {
    LimitedLine got = readLimitedLine(*buffered, kMaxCommandLine);
    if (got.err) {
      // The end of input returns silently. Any other read error is logged once, and then reading
      // stops for good.
      if (!got.err.Is(ErrEndOfInput())) {
        log.Printf("event=command_input_closed error=%q", got.err.text());
      }
      return;
    }
    // An over-long line is refused even if it is blank, and reading goes on with the next line.
    if (got.too_long) {
      refuse("a line longer than the command limit");
      continue;
    }
    // A line that is empty after trimming is skipped without a log line.
    const std::string_view line = base::TrimSpace(got.line);
    if (line.empty()) continue;
    base::Result<Command> cmd = decodeCommandLine(line);
    if (!cmd.ok()) {
      refuse(cmd.error().text());
      continue;
    }
    // A command function's refusal is logged as the reason, and the command is not logged as
    // accepted.
    if (base::Error err = command(*cmd)) {
      refuse(err.text());
      continue;
    }
    // The statements themselves never reach the log.
    if (!cmd->Inspect.empty()) {
      log.Printf("event=command id=%s inspect=statement", shown(cmd->ID));
    } else if (!cmd->Bind.empty()) {
      // confirmed only tells whether a confirmation came with the bind; the code itself is not
      // logged.
      log.Printf("event=command id=%s bind=statement confirmed=%t", shown(cmd->ID),
                 !cmd->Confirm.empty());
    } else {
      // Both the id and the action are passed through shown, because the command function may
      // accept any text.
      log.Printf("event=command id=%s probe=%s", shown(cmd->ID), shown(cmd->Probe));
    }
  }
}

// The order decides which refusal wins. An inspect or bind is routed first, and a stray confirm is
// refused even without roles. The action name is checked before the id, so ("bad id", "nope") is
// refused as an unknown action.
base::Error HandleCommand(const Command& cmd, const CommandRoles& roles) {
  if (!cmd.Inspect.empty()) return inspectCommand(cmd, roles);
  if (!cmd.Bind.empty()) return bindCommand(cmd, roles);
  if (!cmd.Confirm.empty()) return refused("a confirmation comes with a bind");
  if (roles.contribution == nullptr) return refused("the contribution role is not configured");
  if (!isAction(cmd.Probe)) {
    // The probe is sanitized and then quoted, so control characters and quotes cannot break the
    // refusal text.
    return refused("unknown action " + base::Quote(base::sanitize(cmd.Probe)));
  }
  if (!validID(cmd.ID)) return refused("the action id is malformed");
  // A full queue refuses the command rather than blocking the reader.
  if (!roles.contribution->TryPutAction(cmd)) return refused("too many actions pending");
  return base::Error();
}

base::Error inspectCommand(const Command& cmd, const CommandRoles& roles) {
  // An inspect with any other action set is refused before the roles are looked at.
  if (!cmd.Probe.empty() || !cmd.Bind.empty() || !cmd.Confirm.empty()) {
    return refused("a command carries one action: probe, bind or inspect");
  }
  if (roles.owner == nullptr) {
    return refused("the owner binding comes with the contribution role, which is not configured");
  }
  if (!roles.owner_binding) return ErrOwnerBindingNotConfigured();
  if (!validID(cmd.ID)) return refused("the action id is malformed");
  if (cmd.Inspect.size() > kMaxStatementBytes) return refused("the statement is too long");
  // An inspect is not queued and cannot be refused here once it reaches the role.
  roles.owner->Inspect(cmd);
  return base::Error();
}

base::Error bindCommand(const Command& cmd, const CommandRoles& roles) {
  // Inspect is always empty here, because HandleCommand routes a set Inspect first.
  if (!cmd.Probe.empty()) return refused("a command carries one action: probe or bind");
  // A confirmation is optional, but a given one is checked before the roles, so a bad code is
  // refused in every role setup.
  if (!cmd.Confirm.empty() && !validCheckCode(cmd.Confirm)) {
    return refused("the confirmation is not an owner check code");
  }
  if (roles.owner == nullptr) {
    return refused("the owner binding comes with the contribution role, which is not configured");
  }
  if (!roles.owner_binding) return ErrOwnerBindingNotConfigured();
  if (!validID(cmd.ID)) return refused("the action id is malformed");
  if (cmd.Bind.size() > kMaxStatementBytes) return refused("the statement is too long");
  if (!roles.owner->TryPutBind(cmd)) return refused("too many actions pending");
  return base::Error();
}

}  // namespace desktopnode
