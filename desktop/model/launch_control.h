// One running copy of the app per user, the one holding the registry's lock. At start-up,
// before any window, `enforceSingleInstance` takes the lock or hands over to the copy that
// holds it; only a copy in the install place replaces a running copy from elsewhere, by
// asking it to quit and taking the lock once it has let go. Later the installed copy logs
// every copy from elsewhere that hands over to it (`watchForOtherCopies`). Also the install
// check: whether this copy runs from a read-only place outside the install place. Main
// thread only; the waits for the other copy block it.
#ifndef DESKTOP_MODEL_LAUNCH_CONTROL_H_
#define DESKTOP_MODEL_LAUNCH_CONTROL_H_

#include <QObject>
#include <chrono>
#include <functional>
#include <string>

#include "desktop/platform/read_only_volume.h"

namespace vk {

class Clock;
class InstanceRegistry;
struct Instance;
class SystemLog;

class LaunchControl final : public QObject {
  Q_OBJECT

 public:
  // Collaborators, owned by the caller and outliving this object.
  struct Deps {
    InstanceRegistry& registry;
    SystemLog& log;
    const Clock& clock;
    // Blocks the calling thread for the period (the poll of the lock).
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

  // True when start-up goes on: this copy holds the lock. False when it handed over to the
  // copy that holds it and `exitProcess(0)` was called. While the holder does not answer yet
  // (it is starting) or any more (it is quitting), or has been asked to quit, this copy polls
  // the lock for up to the quit wait, then hands over as best it can. Without a usable
  // registry, true at once.
  bool enforceSingleInstance();
  // Only the copy in the install place watches: every copy from elsewhere that hands over
  // to it afterwards is logged (it quits by itself). True when this copy watches.
  bool watchForOtherCopies();

 private:
  bool handOver();
  void noteRequest(const Instance& from);

  Deps m_deps;
  Settings m_settings;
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
