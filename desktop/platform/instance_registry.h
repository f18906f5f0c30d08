// The one running copy of the app for this user, and the polite requests another copy makes
// of it ("quit", "activate"). The running copy is the one that holds the lock `<id>.lock` in
// a folder of its user (per bundle identifier), for its whole life; it publishes its entry
// (instance_entry.h) as `<id>.json`, answers requests on the local socket `<id>.sock`
// (instance_socket.h) and clears what ended copies left in the folder. Main thread: the
// socket works on the main thread's event loop, and its events reach the app through the
// signals below.
#ifndef DESKTOP_PLATFORM_INSTANCE_REGISTRY_H_
#define DESKTOP_PLATFORM_INSTANCE_REGISTRY_H_

#include <sys/types.h>

#include <QObject>
#include <chrono>
#include <optional>
#include <string>

#include "desktop/core/launch_guard.h"
#include "desktop/platform/files.h"
#include "desktop/platform/instance_socket.h"

namespace vk {

class ProcessTable;

class InstanceRegistry : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // False without a bundle identifier, a usable folder or a usable lock file: then there is
  // no running copy to find and nothing is published.
  virtual bool available() const = 0;
  // This copy as the others see it.
  virtual Instance self() const = 0;
  // Takes the lock without waiting when no other copy holds it; on taking it this copy
  // clears the folder of what ended copies left and publishes its entry. True while this copy
  // holds the lock.
  virtual bool claim() = 0;
  // The entry of the copy holding the lock; none while it has published none, or when the
  // entry is no running process (the same process, not merely the same pid).
  virtual std::optional<Instance> owner() = 0;
  // Delivers the request to the copy holding the lock. Blocks for at most a short time-out.
  [[nodiscard]] virtual Delivery send(InstanceRequest request) = 0;

  // Starts answering requests, once this copy holds the lock; false when it does not or the
  // socket could not be set up.
  virtual bool listen() = 0;
  // Stops answering but keeps the lock, for a copy that is quitting: later copies then wait
  // for the lock rather than hand over to a copy that goes, and take it only once this copy's
  // daemon has stopped.
  virtual void stopListening() = 0;
  // Stops answering, removes the entry and lets the lock go.
  virtual void withdraw() = 0;

 Q_SIGNALS:
  // A request came from the process `from`: its pid from the connection, its start time and
  // install root from the process table (the root empty when it is not known). Comes before
  // the request's own signal.
  void requestReceived(const vk::Instance& from);
  // A copy of this user asked this one to quit.
  void quitRequested();
  // A copy of this user asked this one to bring its window forward.
  void activateRequested();
};

// The folder at `path` made ready for entries: created with mode 0700 when missing (its
// parent must exist). None when it is not a folder (a symbolic link counts as none), is not
// owned by this user, or grants anything to group or others.
std::optional<std::string> usableRegistryFolder(const std::string& path);
// $XDG_RUNTIME_DIR/velmo-korvex when that is usable, else velmo-korvex/instances under the
// user's data root ($XDG_DATA_HOME, else ~/.local/share; missing folders created 0700);
// none when neither is.
std::optional<std::string> registryFolder();
// Whether `id` may name entries: 1 to 128 ASCII letters, digits, "-" and ".", not starting
// with ".".
bool validBundleIdentifier(const std::string& id);

// The registry in a folder of the file system: the lock (flock), the entry and the socket.
class LocalInstanceRegistry final : public InstanceRegistry {
  Q_OBJECT

 public:
  struct Options {
    std::string bundleId;               // an invalid one leaves the registry unavailable
    std::string root;                   // this copy's install root
    std::optional<std::string> folder;  // a usable folder (registryFolder()), or none
    // This copy; none: this process, its start time read from the process table.
    std::optional<Instance> self;
    std::chrono::milliseconds requestLimit{1000};  // a request this copy sends
    // How long a connection to this copy may take to say its request: a real request comes
    // at once, so a silent connection is let go long before anyone waits on it.
    std::chrono::milliseconds connectionLimit{250};
  };

  // Opens the lock file (not the lock). `processes` outlives the registry.
  LocalInstanceRegistry(Options options, ProcessTable& processes, QObject* parent = nullptr);
  // Withdraws.
  ~LocalInstanceRegistry() override;

  bool available() const override { return m_available; }
  Instance self() const override { return m_self; }
  bool claim() override;
  std::optional<Instance> owner() override;
  [[nodiscard]] Delivery send(InstanceRequest request) override;
  bool listen() override;
  void stopListening() override;
  void withdraw() override;

  // Where the lock, the entry and the socket are.
  std::string lockPath() const { return pathOf(".lock"); }
  std::string entryPath() const { return pathOf(".json"); }
  std::string socketPath() const { return pathOf(".sock"); }

 private:
  std::string pathOf(const char* suffix) const;
  void received(InstanceRequest request, pid_t peer);

  Options m_options;
  ProcessTable& m_processes;
  bool m_available = false;
  Instance m_self;
  Fd m_lock;
  bool m_holdsLock = false;
  bool m_published = false;
  InstanceRequestServer m_server;
};

}  // namespace vk

#endif  // DESKTOP_PLATFORM_INSTANCE_REGISTRY_H_
