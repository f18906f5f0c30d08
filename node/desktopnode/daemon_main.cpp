#include "node/desktopnode/daemon_main.h"

#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "node/base/atomic_file.h"
#include "node/base/format.h"
#include "node/base/log.h"
#include "node/base/log_budget.h"
#include "node/buildinfo/buildinfo.h"
#include "node/desktopnode/config/runtime_config.h"
#include "node/desktopnode/flags.h"
#include "node/desktopnode/follow/network_preset.h"
#include "node/desktopnode/identity/identity.h"
#include "node/desktopnode/intake/command_intake.h"
#include "node/desktopnode/intake/line_reader.h"
#include "node/desktopnode/runtime.h"
#include "node/desktopnode/runtime_lock.h"
#include "node/desktopnode/self_check.h"
#include "node/desktopnode/status/status_document.h"
#include "node/probenode/network.h"

namespace desktopnode {
namespace {

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

Software softwareRecord() {
  const buildinfo::Info info = buildinfo::Get();
  return Software{std::string(kSoftwareName), info.version, info.commit,
                  std::string(buildinfo::kPlatform)};
}

// Undoes the signal binding on every way out of the run.
class SignalBinding {
 public:
  explicit SignalBinding(const std::function<void(bool)>& bind) : bind_(bind) {
    if (bind_) bind_(true);
  }
  ~SignalBinding() {
    if (bind_) bind_(false);
  }
  SignalBinding(const SignalBinding&) = delete;
  SignalBinding& operator=(const SignalBinding&) = delete;

 private:
  const std::function<void(bool)>& bind_;
};

struct RunEnv {
  const base::Context& stop;
  const MainEnv& main;
  const base::Clock& clock;
  std::shared_ptr<base::LogSink> sink;
  base::Logger log;
};

// The start of a node, in its fixed order, and its run.
base::Error run(const Flags& f, RunEnv& env) {
  if (f.Wallet.empty() || f.Network.empty() || f.StatusFile.empty()) {
    return base::Error::New("-wallet, -network and -status-file are required");
  }
  base::Result<RuntimeLock> lock = acquireRuntimeLock(f.Wallet);
  // Another daemon's status document is its own: leave it alone.
  if (!lock.ok() && lock.error().Is(errAnotherNode)) return lock.error();

  const Software software = softwareRecord();
  auto failed = [&](const base::Error& err) {
    const Status doc = ErrorStatus(software, static_cast<std::int64_t>(::getpid()),
                                   env.clock.Now().UnixSeconds(), err);
    // The start has failed already; a status file that cannot be written changes nothing.
    (void)WriteStatus(f.StatusFile, doc, StatusWriteEnv{nullptr, &env.clock});
    return err;
  };
  if (!lock.ok()) return failed(lock.error());
  // A running daemon writes its status and probe state only under this lock, and a key being
  // made by -identity (which takes no lock) carries its pid in its folder's name: what a
  // daemon killed midway left is nobody's now.
  removeStaleKeyStaging(f.Wallet);
  base::RemoveAtomicTemps(f.StatusFile);
  if (!f.ProbeState.empty()) base::RemoveAtomicTemps(f.ProbeState);

  base::Result<Network> net = LoadNetwork(f.Network);
  if (!net.ok()) return failed(net.error());

  if (!f.ProbeNetwork.empty() && f.ProbeState.empty()) {
    return failed(base::Error::New("-probe-network needs -probe-state"));
  }
  if (f.ProbeNetwork.empty() && (!f.ProbeState.empty() || !f.Control.empty())) {
    return failed(base::Error::New("-probe-state and -control need -probe-network"));
  }
  if (!f.Control.empty() && f.Control != "stdin") {
    return failed(base::Error::New("-control must be \"stdin\""));
  }
  if (f.BindConfirm && f.Control != "stdin") {
    return failed(
        base::Error::New("-bind-confirm needs -control stdin (the app that confirms the binding)"));
  }

  std::optional<ProbeConfig> probe;
  if (!f.ProbeNetwork.empty()) {
    base::Result<probenode::Network> preset = probenode::LoadNetwork(f.ProbeNetwork);
    if (!preset.ok()) return failed(preset.error());
    ProbeConfig p;
    p.Network = std::move(*preset);
    p.StateFile = f.ProbeState;
    p.Every = env.main.periods.probe;
    p.DiscoverEvery = env.main.periods.discover;
    probe = std::move(p);
  }

  SignalBinding signals(env.main.bind_signals);

  Config cfg;
  cfg.Wallet = f.Wallet;
  cfg.Network = std::move(*net);
  cfg.StatusFile = f.StatusFile;
  cfg.Software = software;
  cfg.HTTP = env.main.http;
  cfg.Now = &env.clock;
  cfg.Logf = env.log;
  cfg.BindConfirm = f.BindConfirm;
  cfg.FollowEvery = env.main.periods.follow;
  cfg.VerifyEvery = env.main.periods.verify;
  cfg.StatusEvery = env.main.periods.status;
  cfg.OwnerEvery = env.main.periods.owner;
  cfg.Probe = std::move(probe);

  base::Result<std::unique_ptr<Runtime>> built = New(std::move(cfg));
  if (!built.ok()) return failed(built.error());
  // Shared with the command reader, which may still call Command after the run returned:
  // the runtime goes away only once both are done with it.
  std::shared_ptr<Runtime> rt = std::move(*built);

  if (f.Control == "stdin") {
    // Blocks in read until the input ends; the program does not wait for it at exit.
    std::thread([rt, sink = env.sink, in = env.main.in, clock = &env.clock] {
      FdReader reader(in);
      const base::Logger log(*sink, *clock);
      readCommands(
          reader, [&rt](const desktopnode::Command& cmd) { return rt->Command(cmd); }, log);
    }).detach();
  }
  return rt->Run(env.stop);
}

}  // namespace

int Main(int argc, const char* const argv[], const base::Context& stop, const MainEnv& env) {
  const std::string program = argc > 0 && argv[0] != nullptr ? argv[0] : std::string(kSoftwareName);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");

  const ParsedFlags parsed = ParseFlags(program, args);
  if (parsed.outcome == ParsedFlags::Outcome::kHelp) {
    writeAll(env.err, parsed.usage);
    return kExitOK;
  }
  if (parsed.outcome == ParsedFlags::Outcome::kError) {
    writeAll(env.err, parsed.usage);
    return kExitUsage;
  }
  const Flags& f = parsed.flags;

  const base::Clock& clock = env.clock != nullptr ? *env.clock : base::RealClock();
  // Every line of the run goes through the budget, the command reader's too, so that no loop
  // of the daemon can fill the disk that holds its log.
  auto budget = std::make_shared<base::BudgetLogSink>(std::make_shared<base::FdLogSink>(env.err),
                                                      clock, env.log_budget);
  RunEnv renv{stop, env, clock, budget, base::Logger()};
  renv.log = base::Logger(*renv.sink, clock);

  if (f.Version) {
    const buildinfo::Info info = buildinfo::Get();
    writeAll(env.out, base::Format("velmo-desktop-node %s %s %s\n", info.version, info.commit,
                                   buildinfo::kPlatform));
    return kExitOK;
  }
  if (f.Identity) {
    base::Result<Identity> id = LoadOrCreateIdentity(f.Wallet);
    if (!id.ok()) {
      writeAll(env.err, "error: " + id.error().text() + "\n");
      return kExitFailed;
    }
    writeAll(env.out, id->NodeID + "\n");
    return kExitOK;
  }
  if (f.Check) {
    base::Result<Network> net = LoadNetwork(f.Network);
    if (!net.ok()) {
      writeAll(env.err, "error: " + net.error().text() + "\n");
      return kExitUsage;
    }
    const CheckRun r = RunCheck(stop, CheckSettings{*net, f.Timeout, env.http, &clock});
    writeAll(env.out, r.report);
    return r.exit_code;
  }

  base::Error err = run(f, renv);
  // Told now: no later line would open a window that tells it.
  budget->Flush();
  if (err) {
    // Written once, as the process ends: whatever the budget, the reason must be seen.
    base::Logger(budget->Unbudgeted(), clock).Printf("fatal: %v", err);
    return err.Is(errAnotherNode) ? kExitAnotherNode : kExitFailed;
  }
  return kExitOK;
}

}  // namespace desktopnode
