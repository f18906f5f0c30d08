// The daemon's entry: the command line, its four modes (the build line, the NodeID, the
// self-check, the node), the start order of a node, the error status of a failed start and
// the exit codes (exit_codes.h). Main runs on the program's main thread; it starts the command
// reader itself and no other thread.
#ifndef NODE_DESKTOPNODE_DAEMON_MAIN_H_
#define NODE_DESKTOPNODE_DAEMON_MAIN_H_

#include <functional>
#include <memory>

#include "node/base/clock.h"
#include "node/base/context.h"
#include "node/base/log_budget.h"
#include "node/desktopnode/exit_codes.h"
#include "node/httpclient/client.h"

namespace desktopnode {

// Periods that replace the runtime's defaults when not zero. Only whole-program tests set
// them (through the environment, see main.cpp) so a test sees several steps in seconds.
struct Periods {
  base::Duration follow{};
  base::Duration verify{};
  base::Duration status{};
  base::Duration owner{};
  base::Duration probe{};
  base::Duration discover{};
};

// What the program gives the entry. The defaults are the process's own.
struct MainEnv {
  int in = 0;   // standard input: the command lines with -control=stdin
  int out = 1;  // standard output
  int err = 2;  // standard error: the log and the "error: " lines
  // The clock of the log and the runtime; the system's when null. Must outlive the process's
  // use of it (the command reader may log until the program ends).
  const base::Clock* clock = nullptr;
  // The runtime's HTTP client; the built-in one when null.
  std::shared_ptr<httpclient::Client> http;
  // Called with true when a node's run starts listening for SIGINT and SIGTERM (from then
  // on the first of them cancels the stop context) and with false when the run returns.
  std::function<void(bool)> bind_signals;
  Periods periods;
  // The log's budget; tests make it small to see it spent.
  base::LogBudget log_budget;
};

// Runs the daemon with argv (argv[0] the program's name) and returns the exit code. stop is
// the run's context: cancelling it (the signal thread does, on SIGINT or SIGTERM) ends a
// running node, which then returns 0. stop must run on env's clock.
int Main(int argc, const char* const argv[], const base::Context& stop, const MainEnv& env = {});

}  // namespace desktopnode

#endif  // NODE_DESKTOPNODE_DAEMON_MAIN_H_
