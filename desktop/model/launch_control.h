// One running copy of the app per user. At start-up, before any window, `enforceSingleInstance`
// settles which copy stays (the installed one first, then the oldest) and hands over to
// another copy or asks the others to quit; later the installed copy asks copies started from
// elsewhere to quit (`watchForOtherCopies`). Also the install check: whether this copy runs
// from a read-only place outside the install place. Main thread only; the wait for other
// copies blocks it.
#ifndef DESKTOP_MODEL_LAUNCH_CONTROL_H_
#define DESKTOP_MODEL_LAUNCH_CONTROL_H_

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "desktop/platform/read_only_volume.h"

namespace vk {

class Clock;
class InstanceRegistry;
class SystemLog;

class LaunchControl final : public QObject {
  Q_OBJECT

 public:
  // Collaborators, owned by the caller and outliving this object.
  struct Deps {
    InstanceRegistry& registry;
    SystemLog& log;
    const Clock& clock;
    // Blocks the calling thread for the period (the poll of the wait for other copies).
    std::function<void(std::chrono::milliseconds)> sleep;
    // Ends the process with the status; in tests it may return, and so does the caller.
    std::function<void(int)> exitProcess;
  };
  struct Settings {
    std::string canonicalRoot;  // the install place, compared as an exact string
    std::chrono::milliseconds quitWait{10000};
    std::chrono::milliseconds pollEvery{100};
  };

  LaunchControl(Deps deps, Settings settings, QObject* parent = nullptr);

  // Announces this copy, then decides. True when start-up goes on; false when this copy
  // handed over to another one and `exitProcess(0)` was called. Blocks for up to the quit
  // wait while other copies are asked to quit. Without a usable registry, true at once.
  bool enforceSingleInstance();
  // Only the copy in the install place watches: every copy that starts from elsewhere
  // afterwards is logged and asked to quit. True when this copy watches.
  bool watchForOtherCopies();

 private:
  void askNewCopiesToQuit();

  Deps m_deps;
  Settings m_settings;
  // The copies already asked, by (pid, launch), so each is asked and logged once.
  std::set<std::pair<pid_t, std::optional<std::uint64_t>>> m_asked;
};

// Whether the copy installed at `root` lies on a read-only volume outside `canonicalRoot`.
// The install place itself may well be read-only (a read-only /opt, an image mounted there):
// that is a proper install. (A copy cannot be translocated on Linux, so nothing else is
// asked.)
bool bundleOnReadOnlyVolume(
    const std::string& root, const std::string& canonicalRoot,
    const std::function<bool(const std::string&)>& readOnly = onReadOnlyVolume);

}  // namespace vk

#endif  // DESKTOP_MODEL_LAUNCH_CONTROL_H_
