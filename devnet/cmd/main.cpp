// velmo-devnet: the devnet's control plane with its probe service, a few relay nodes that
// answer signed hellos and are listed in its directory, and the presets that point a node at
// it, for trying the system by hand.
//
//   velmo-devnet --dir FOLDER [--nodes N] [--round-seconds S] [--assignments N]
//
// --nodes: relay nodes (default 3); --round-seconds: length of a probe round (default 60);
// --assignments: assignments per round and prober (default 8, at most 256).
//
// Writes network.json, probe-network.json and ca.pem into FOLDER (made when missing), prints
// "devnet ready control=<url> dir=<folder>", then the binding page's URL on a line of its own
// (where a person draws up a binding request for a node), and serves until SIGINT or SIGTERM.
// The binding registry and the page sit beside the control plane, where the presets name them.
#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "devnet/binding_page.h"
#include "devnet/control_plane.h"
#include "devnet/fake_relays.h"
#include "devnet/presets.h"
#include "devnet/probe_service.h"
#include "devnet/relay_servers.h"

namespace {

constexpr int kMaxNodes = 1000;
constexpr int kMaxRoundSeconds = 24 * 3600;
constexpr std::int64_t kAdmissionSeconds = 30 * 24 * 3600;

int usage(const char* why) {
  std::fprintf(stderr,
               "velmo-devnet: %s\nusage: velmo-devnet --dir FOLDER [--nodes N] "
               "[--round-seconds S] [--assignments N]\n",
               why);
  return 2;
}

// A decimal integer from min to max, nothing else.
bool parseInt(std::string_view text, int min, int max, int* out) {
  int n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < min || n > max) {
    return false;
  }
  *out = n;
  return true;
}

// The value of a flag given as "--name value" or "--name=value"; advances i past it.
bool flagValue(int argc, char** argv, int* i, std::string_view name, std::string* value) {
  std::string_view arg = argv[*i];
  if (arg == name) {
    if (*i + 1 >= argc) return false;
    *value = argv[++*i];
    return true;
  }
  if (arg.size() > name.size() && arg.substr(0, name.size()) == name && arg[name.size()] == '=') {
    *value = std::string(arg.substr(name.size() + 1));
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  int nodes = 3;
  int round_seconds = 60;
  int assignments = 8;
  for (int i = 1; i < argc; ++i) {
    std::string value;
    std::string_view arg = argv[i];
    if (arg == "--dir" || arg.starts_with("--dir=")) {
      if (!flagValue(argc, argv, &i, "--dir", &value) || value.empty()) {
        return usage("--dir needs a folder");
      }
      dir = value;
    } else if (arg == "--nodes" || arg.starts_with("--nodes=")) {
      if (!flagValue(argc, argv, &i, "--nodes", &value) || !parseInt(value, 0, kMaxNodes, &nodes)) {
        return usage("--nodes needs a count from 0 to 1000");
      }
    } else if (arg == "--round-seconds" || arg.starts_with("--round-seconds=")) {
      if (!flagValue(argc, argv, &i, "--round-seconds", &value) ||
          !parseInt(value, 1, kMaxRoundSeconds, &round_seconds)) {
        return usage("--round-seconds needs a number of seconds from 1 to 86400");
      }
    } else if (arg == "--assignments" || arg.starts_with("--assignments=")) {
      if (!flagValue(argc, argv, &i, "--assignments", &value) ||
          !parseInt(value, 0, static_cast<int>(dpwire::kMaxProbeAssignments), &assignments)) {
        return usage("--assignments needs a count from 0 to 256");
      }
    } else {
      return usage("unknown argument");
    }
  }
  if (dir.empty()) return usage("--dir is required");
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "velmo-devnet: cannot make %s: %s\n", dir.c_str(), std::strerror(errno));
    return 1;
  }

  // Blocked before any thread starts, so every server thread inherits the mask and only the
  // sigwait below takes them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto cp = devnet::ControlPlane::Start();
  if (!cp.ok()) {
    std::fprintf(stderr, "velmo-devnet: %s\n", cp.error().text().c_str());
    return 1;
  }
  devnet::ControlPlane& plane = **cp;
  const std::string base = plane.BaseUrl();
  devnet::RelayServersOptions relay_options;
  relay_options.count = nodes;
  relay_options.env = plane.env();
  relay_options.admitted_until = static_cast<std::int64_t>(std::time(nullptr)) + kAdmissionSeconds;
  auto relays = devnet::RelayServers::Start(plane.ca(), std::move(relay_options));
  if (!relays.ok()) {
    std::fprintf(stderr, "velmo-devnet: %s\n", relays.error().text().c_str());
    return 1;
  }
  plane.SetSpaces({devnet::DefaultSpace()});
  plane.SetNodes((*relays)->Entries());
  devnet::ProbeServiceOptions probe_options;
  probe_options.round_seconds = round_seconds;
  probe_options.assignments_per_round = assignments;
  auto probe = devnet::ProbeService::Attach(plane, std::move(probe_options));
  if (!probe.ok()) {
    std::fprintf(stderr, "velmo-devnet: %s\n", probe.error().text().c_str());
    return 1;
  }
  const devnet::OwnerBinding owner = devnet::StartOwnerBinding(plane);
  auto files = devnet::WritePresets(plane, dir);
  if (!files.ok()) {
    std::fprintf(stderr, "velmo-devnet: %s\n", files.error().text().c_str());
    return 1;
  }

  std::printf("devnet ready control=%s dir=%s\n", base.c_str(), dir.c_str());
  std::printf("%s\n", owner.page->Url().c_str());
  std::fflush(stdout);

  int sig = 0;
  while (sigwait(&stop_signals, &sig) != 0) {
  }
  (*relays)->Shutdown();
  plane.Shutdown();
  return 0;
}
