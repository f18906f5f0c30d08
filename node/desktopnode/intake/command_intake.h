// Command intake: the app's actions arrive as JSON lines ("velmo-korvex/desktop-node-command@1")
// on the daemon's standard input. readCommands splits and decodes them on a task of its own and
// hands each to the runtime's command function; HandleCommand is that function's check and
// hand-over to the roles. There is no reply channel: refusals are log lines only, and the
// answer to an accepted command is a record with its id in the status document.
#ifndef NODE_DESKTOPNODE_INTAKE_COMMAND_INTAKE_H_
#define NODE_DESKTOPNODE_INTAKE_COMMAND_INTAKE_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "node/base/error.h"
#include "node/base/log.h"
#include "node/desktopnode/intake/line_reader.h"

namespace desktopnode {

inline constexpr std::string_view kCommandSchema = "velmo-korvex/desktop-node-command@1";

// Longest command line, its line ending not counted.
inline constexpr std::size_t kMaxCommandLine = 81920;
// Longest binding request line of an inspect or bind.
inline constexpr std::size_t kMaxStatementBytes = 4096;
// Places of the contribution role's action queue and of the owner role's bind queue.
inline constexpr std::size_t kActionQueueCapacity = 8;
inline constexpr std::size_t kBindQueueCapacity = 2;

// One decoded command. Travels by value into the role queues. A command carries one of Probe,
// Inspect and Bind; Confirm only beside Bind.
struct Command {
  std::string ID;
  std::string Probe;
  std::string Bind;
  std::string Confirm;
  std::string Inspect;

  friend bool operator==(const Command&, const Command&) = default;
};

// The refusal "the owner binding is not configured on this network (its preset names no
// binding registry)"; the owner role refuses with the same error.
const base::Error& ErrOwnerBindingNotConfigured();

// Decodes one command line, white space at both ends already removed: the first JSON value
// of the line (what follows it is ignored) must be an object of text (or null) members v, id,
// probe, inspect, bind and confirm only, v exactly kCommandSchema. Keys match like Go's
// encoding/json: exactly, else ignoring ASCII letter case; a repeated key's later value
// counts. Every failure is the error "not a velmo-korvex/desktop-node-command@1 line".
base::Result<Command> decodeCommandLine(std::string_view line);

// The runtime's command operation: none when the command was accepted, else the refusal.
using CommandFunc = std::function<base::Error(const Command&)>;

// Reads command lines until the input ends or fails, calls command for each well-formed one
// and writes one log line per line read (none for a blank line). Returns at the end of the
// input silently, after any other read error with "event=command_input_closed error=%q"; the
// daemon runs on without commands. A BufferedReader of at least kLineReadBuffer bytes is read
// directly, any other reader through one. command must be set. Blocks in the reader, so the
// entry runs it on a thread that it does not wait for at exit.
void readCommands(ByteReader& in, const CommandFunc& command, const base::Logger& log);

// The contribution role as the intake sees it.
class ActionIntake {
 public:
  virtual ~ActionIntake() = default;
  // Queues a join, pause, resume or leave without blocking; false when kActionQueueCapacity
  // commands already wait. Called on the reader's task.
  virtual bool TryPutAction(Command cmd) = 0;
};

// The owner-binding role as the intake sees it.
class OwnerIntake {
 public:
  virtual ~OwnerIntake() = default;
  // Checks and previews an inspect at once on the reader's task; the role records the outcome
  // (a preview or a refusal) itself.
  virtual void Inspect(const Command& cmd) = 0;
  // Queues a bind without blocking; false when kBindQueueCapacity binds already wait.
  virtual bool TryPutBind(Command cmd) = 0;
};

// The runtime's roles, as far as commands reach them. Both roles are null when the daemon
// runs without the contribution role (the owner role comes with it).
struct CommandRoles {
  ActionIntake* contribution = nullptr;
  OwnerIntake* owner = nullptr;
  // The network preset names both a binding registry and a binding page.
  bool owner_binding = false;
};

// The runtime's Command: checks cmd in a fixed order and hands it to its role. None means
// accepted; otherwise the error's text is the refusal that the reader logs.
base::Error HandleCommand(const Command& cmd, const CommandRoles& roles);
// Its two branches, for a set Inspect and for a set Bind.
base::Error inspectCommand(const Command& cmd, const CommandRoles& roles);
base::Error bindCommand(const Command& cmd, const CommandRoles& roles);

}  // namespace desktopnode

#endif  // NODE_DESKTOPNODE_INTAKE_COMMAND_INTAKE_H_
