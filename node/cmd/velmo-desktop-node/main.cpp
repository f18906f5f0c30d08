// velmo-desktop-node: the node daemon. This file only prepares the process (its standard
// streams, the allocator, signals, the HTTP library) and hands over to desktopnode::Main.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "node/base/context.h"
#include "node/base/process_setup.h"
#include "node/desktopnode/daemon_main.h"
#include "node/desktopnode/flags.h"
#include "node/httpclient/curl_client.h"

namespace {

// Shared with the signal thread, which outlives main's scope until the process ends.
struct SignalState {
  base::Context root = base::Context::Background();
  std::atomic<bool> bound{false};
};

// Takes SIGINT and SIGTERM for the whole process. While a node runs, the first cancels its
// context and later ones change nothing; at any other time a signal has its default effect
// and ends the process.
void takeSignals(SignalState* state, sigset_t set) {
  for (;;) {
    int sig = 0;
    if (sigwait(&set, &sig) != 0) continue;
    if (state->bound.load()) {
      state->root.Cancel();
      continue;
    }
    signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(sig);
  }
}

// A period from VELMO_DESKTOP_NODE_TEST_<name>_EVERY (a Go duration such as 100ms), zero
// when unset or unusable. Whole-program tests shorten the daemon's timers with these; a
// user has no reason to set them.
base::Duration testPeriod(const char* name) {
  const std::string var = std::string("VELMO_DESKTOP_NODE_TEST_") + name + "_EVERY";
  const char* text = std::getenv(var.c_str());
  if (text == nullptr) return base::Duration{};
  base::Result<base::Duration> d = desktopnode::ParseGoDuration(text);
  return d.ok() && *d > base::Duration{} ? *d : base::Duration{};
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything else opens a file or starts a thread.
  const sigset_t set = base::PrepareBackgroundProcess();
  // Before any thread; a failure shows up again at the first request.
  (void)httpclient::GlobalInit();

  auto* state = new SignalState();  // never freed: the signal thread runs until exit
  std::thread(takeSignals, state, set).detach();

  desktopnode::MainEnv env;
  env.bind_signals = [state](bool on) { state->bound.store(on); };
  env.periods =
      desktopnode::Periods{testPeriod("FOLLOW"), testPeriod("VERIFY"), testPeriod("STATUS"),
                           testPeriod("OWNER"),  testPeriod("PROBE"),  testPeriod("DISCOVER")};
  return desktopnode::Main(argc, argv, state->root, env);
}
