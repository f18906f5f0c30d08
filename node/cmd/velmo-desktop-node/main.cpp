// velmo-desktop-node: the node daemon. This file only prepares the process (its standard
// streams, the allocator, signals, the HTTP library) and hands over to desktopnode::Main.
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <thread>

#include "node/base/context.h"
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

// Puts /dev/null on each of standard input, output and error that the parent left closed.
// Otherwise the first files the daemon opens (its lock file, a status document being
// written) would take those numbers, and log lines or the key's lock would end up there.
// open returns the lowest free number, so the closed ones are filled in order.
void fillClosedStandardFds() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower ones are open by now, so this takes fd itself.
    if (::open("/dev/null", O_RDWR) != fd) std::_Exit(1);  // nothing is safe to open without it
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything else opens a file.
  fillClosedStandardFds();
  // glibc gives each thread that allocates its own arena, up to eight per core, each
  // keeping its freed memory and its own partly used pages; the daemon's threads mostly wait
  // and seldom allocate at the same time, so they share one.
#ifdef M_ARENA_MAX
  mallopt(M_ARENA_MAX, 1);
#endif
  // Writes to a closed pipe or connection must fail with EPIPE, not end the daemon.
  signal(SIGPIPE, SIG_IGN);
  // Blocked before any thread starts, so every thread inherits the mask and only the
  // signal thread ever takes them.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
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
