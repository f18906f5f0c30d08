// The daemon's command line: its flags, read with the rules of Go's flag package (-name=value,
// -name value, --name, bare Booleans and -name=true/false, Go durations such as 90s or
// 1m30s), with the help listing and complaints for standard error. Pure; any thread.
#ifndef NODE_DESKTOPNODE_FLAGS_H_
#define NODE_DESKTOPNODE_FLAGS_H_

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "node/base/clock.h"
#include "node/base/error.h"

namespace desktopnode {

// The flags in their declaration order.
struct Flags {
  std::string Wallet;                                // -wallet
  std::string Network;                               // -network
  std::string StatusFile;                            // -status-file
  bool Identity = false;                             // -identity
  bool Check = false;                                // -check
  std::string ProbeNetwork;                          // -probe-network
  std::string ProbeState;                            // -probe-state
  std::string Control;                               // -control
  bool BindConfirm = false;                          // -bind-confirm
  base::Duration Timeout = std::chrono::minutes(2);  // -timeout
  bool Version = false;                              // -version

  friend bool operator==(const Flags&, const Flags&) = default;
};

struct ParsedFlags {
  enum class Outcome {
    kRun,    // flags read; go on
    kHelp,   // -h or -help: usage holds the listing; exit 0
    kError,  // refused: usage holds the complaint and the listing; exit 2
  };
  Outcome outcome = Outcome::kRun;
  Flags flags;
  // What goes to standard error for kHelp and kError.
  std::string usage;
};

// Reads args (the process arguments without the program's name). Reading stops at the
// first argument that is not a flag ("-" alone, anything without a leading dash) and after
// "--"; the rest is ignored. program names the program in the usage listing.
ParsedFlags ParseFlags(std::string_view program, const std::vector<std::string>& args);

// "Usage of <program>:" and one entry per flag in name order, as Go's PrintDefaults.
std::string FlagUsage(std::string_view program);

// Go's time.ParseDuration: decimal numbers with an optional fraction, each with a unit of
// ns, us (or µs), ms, s, m or h, an optional sign before the whole; "0" alone needs no unit.
base::Result<base::Duration> ParseGoDuration(std::string_view text);
// Go's Duration.String: "2m0s", "1h30m0s", "1.5s", "250ms", "0s".
std::string FormatGoDuration(base::Duration d);

}  // namespace desktopnode

#endif  // NODE_DESKTOPNODE_FLAGS_H_
