// The running copies of the app for this user, and the polite requests one copy makes of
// another ("quit", "activate"). Each copy writes an entry (pid, process start time, install
// root) into a folder of its user, keyed by the bundle identifier, and answers requests on a
// local socket beside it; only connections from the same user are heard. Main thread: the
// registry's socket and watcher work on the main thread's event loop, and its events reach
// the app through the signals below. `sendInstanceRequest` may run on any thread.
#ifndef DESKTOP_PLATFORM_INSTANCE_REGISTRY_H_
#define DESKTOP_PLATFORM_INSTANCE_REGISTRY_H_

#include <sys/types.h>

#include <QObject>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "desktop/core/launch_guard.h"

class QFileSystemWatcher;
class QLocalServer;
class QLocalSocket;

namespace vk {

class ProcessTable;

enum class InstanceRequest { quit, activate };

class InstanceRegistry : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  // False without a bundle identifier or without a usable folder: then no copy is seen
  // and nothing is announced.
  virtual bool available() const = 0;
  // This copy as the others see it.
  virtual Instance self() const = 0;
  // The running copies with this bundle identifier, this copy among them once available,
  // in ascending pid order. Entries whose process has gone or whose pid now belongs to
  // another process are no copies (and are removed).
  virtual std::vector<Instance> running() = 0;
  // Whether the copy still runs (the same process, not merely the same pid).
  virtual bool isRunning(const Instance& copy) = 0;
  // Delivers the request to the copy; true when it acknowledged it. Blocks for at most a
  // short time-out.
  virtual bool send(const Instance& copy, InstanceRequest request) = 0;

  // Writes this copy's entry, so that copies starting later see it.
  virtual void announce() = 0;
  // Starts answering requests; false when the socket could not be set up.
  virtual bool listen() = 0;
  // Starts emitting `entriesChanged`.
  virtual void watch() = 0;
  // Removes this copy's entry and stops answering.
  virtual void withdraw() = 0;

 Q_SIGNALS:
  // A copy of this user asked this one to quit.
  void quitRequested();
  // A copy of this user asked this one to bring its window forward.
  void activateRequested();
  // An entry was written or removed (after `watch`).
  void entriesChanged();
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

// Sends `request` to the copy `pid` whose socket lies in `folder` and waits up to `limit`
// for its acknowledgement; false when it could not be reached, is not of this user, or did
// not acknowledge in time.
bool sendInstanceRequest(const std::string& folder, pid_t pid, InstanceRequest request,
                         std::chrono::milliseconds limit);

// The registry in a folder of the file system, with its socket in the same folder.
class LocalInstanceRegistry final : public InstanceRegistry {
  Q_OBJECT

 public:
  struct Options {
    std::string bundleId;               // an invalid one leaves the registry unavailable
    std::string root;                   // this copy's install root
    std::optional<std::string> folder;  // a usable folder (registryFolder()), or none
    // This copy; none: this process, its start time read from the process table.
    std::optional<Instance> self;
    std::chrono::milliseconds requestLimit{1000};     // a request this copy sends
    std::chrono::milliseconds connectionLimit{2000};  // a request this copy answers
  };

  // `processes` outlives the registry.
  LocalInstanceRegistry(Options options, ProcessTable& processes, QObject* parent = nullptr);
  // Withdraws.
  ~LocalInstanceRegistry() override;

  bool available() const override { return m_available; }
  Instance self() const override { return m_self; }
  std::vector<Instance> running() override;
  bool isRunning(const Instance& copy) override;
  bool send(const Instance& copy, InstanceRequest request) override;
  void announce() override;
  bool listen() override;
  void watch() override;
  void withdraw() override;

  // For tests: where this copy's entry and socket are.
  std::string entryPath() const { return entryPathOf(m_self.pid); }
  std::string socketPath() const;

 private:
  std::string entryPathOf(pid_t pid) const;
  void accept();
  void serve(QLocalSocket* socket);

  Options m_options;
  ProcessTable& m_processes;
  bool m_available = false;
  Instance m_self;
  bool m_announced = false;
  QLocalServer* m_server = nullptr;
  QFileSystemWatcher* m_watcher = nullptr;
  int m_connections = 0;
};

}  // namespace vk

#endif  // DESKTOP_PLATFORM_INSTANCE_REGISTRY_H_
