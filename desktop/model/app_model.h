// The app's one central model: it owns the node supervisor, holds everything the screens
// show, starts the app side once at launch (`bootstrap`), reads the daemon's status document
// every 2 seconds, and offers the derived display models, worked out afresh from the current
// state on every read. Views read it and call its actions; it never shows a dialog. Every
// change of its state emits `changed` (also an assignment of an equal value, so the views
// follow the 2-second reads). Main thread only.
#ifndef DESKTOP_MODEL_APP_MODEL_H_
#define DESKTOP_MODEL_APP_MODEL_H_

#include <QObject>
#include <QTimer>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "desktop/core/cards.h"
#include "desktop/core/node_status.h"
#include "desktop/core/overview.h"
#include "desktop/core/presets.h"
#include "desktop/core/release_tier.h"
#include "desktop/core/tone.h"
#include "desktop/model/node_supervisor.h"
#include "desktop/platform/bundle.h"
#include "desktop/platform/data_paths.h"

namespace vk {

class Clock;
class ProcessTable;
class SystemLog;
class UserDefaults;
class Workspace;

// What the legacy clean-up found (filled in by the developer-preview bootstrap).
struct LegacyInstall {
  bool present = false;
  std::optional<std::string> ownerAddress;
  friend bool operator==(const LegacyInstall&, const LegacyInstall&) = default;
};

class AppModel final : public QObject {
  Q_OBJECT

 public:
  // The app's collaborators, all owned by the caller and outliving the model.
  struct Deps {
    Bundle bundle;
    BundleIdentifiers ids;
    DataPaths paths;
    UserDefaults& defaults;
    ProcessTable& processes;
    SystemLog& log;
    const Clock& clock;
    Workspace& workspace;
  };
  struct Periods {
    std::chrono::milliseconds statusPoll{2000};
    SupervisorPeriods supervisor;
  };

  AppModel(Deps deps, Periods periods, QObject* parent = nullptr);
  ~AppModel() override;

  // The one-time start-up: presets, bundle check, data folders, NodeID, daemon, status timer
  // and a first status read. A failure sets `fatal` and starts nothing. Later calls do
  // nothing.
  void bootstrap();
  // One status read and the answer matching after it (the timer's work).
  void readStatus();
  // The quit path: stops the status timer, then the daemon (blocks until it has gone).
  void stopForQuit();

  // State.
  ReleaseTier tier() const { return m_tier; }
  const Bundle& bundle() const { return m_deps.bundle; }
  const DataPaths& paths() const { return m_deps.paths; }
  const std::optional<NetworkPreset>& preset() const { return m_preset; }
  const std::optional<ProbePreset>& probePreset() const { return m_probePreset; }
  const std::optional<std::string>& identity() const { return m_identity; }
  const std::optional<NodeStatus>& status() const { return m_status; }
  const std::optional<std::string>& fatal() const { return m_fatal; }
  const LegacyInstall& legacy() const { return m_legacy; }
  const std::optional<std::string>& busy() const { return m_busy; }
  AppTab tab() const { return m_tab; }
  void setTab(AppTab tab);
  NodeSupervisor& supervisor() { return *m_supervisor; }
  const NodeSupervisor& supervisor() const { return *m_supervisor; }

  // Derived, on every read.
  std::string nodeBinaryVersion() const;
  std::optional<std::string> nodeID() const;
  std::string environmentName() const;
  NetworkCard networkCard() const;
  Overview overview() const;
  // info.json's value when it is text.
  std::optional<std::string> info(std::string_view key) const { return m_deps.bundle.infoString(key); }

  // Actions.
  void openLog();
  void revealNodeFolder();

 Q_SIGNALS:
  void changed();

 private:
  void publish();
  // Sets `fatal` and emits; the bootstrap stops after it.
  void fail(std::string text);

  Deps m_deps;
  Periods m_periods;
  ReleaseTier m_tier;
  std::unique_ptr<NodeSupervisor> m_supervisor;
  QTimer m_statusTimer;
  bool m_bootstrapped = false;

  std::optional<NetworkPreset> m_preset;
  std::optional<ProbePreset> m_probePreset;
  std::optional<std::string> m_identity;
  std::optional<NodeStatus> m_status;
  std::optional<std::string> m_fatal;
  LegacyInstall m_legacy;
  std::optional<std::string> m_busy;
  AppTab m_tab = AppTab::overview;
};

}  // namespace vk

#endif  // DESKTOP_MODEL_APP_MODEL_H_
