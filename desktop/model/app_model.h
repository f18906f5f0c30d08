// The app's one central model: it owns the node supervisor, holds everything the screens
// show, starts the app side once at launch (`bootstrap`), reads the daemon's status document
// every 2 seconds, and offers the derived display models, worked out afresh from the current
// state on every read. Views read it and call its actions; it never shows a dialog. Every
// change of its state emits `changed` (also an assignment of an equal value, so the views
// follow the 2-second reads). Every derived value a screen shows comes from here: the views
// call no derive of their own. Main thread only (the status document is read and decoded on a
// worker of its own, a start again after a failed start-up reads and makes its files on
// another, and each result is applied here).
#ifndef DESKTOP_MODEL_APP_MODEL_H_
#define DESKTOP_MODEL_APP_MODEL_H_

#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "desktop/core/activity_item.h"
#include "desktop/core/cards.h"
#include "desktop/core/contribution_panel.h"
#include "desktop/core/legacy_install.h"
#include "desktop/core/node_panel.h"
#include "desktop/core/node_status.h"
#include "desktop/core/node_watch.h"
#include "desktop/core/open_failure.h"
#include "desktop/core/overview.h"
#include "desktop/core/owner_panel.h"
#include "desktop/core/presets.h"
#include "desktop/core/release_tier.h"
#include "desktop/core/signing_status.h"
#include "desktop/core/tone.h"
#include "desktop/core/tray_lines.h"
#include "desktop/core/velmo_id_card.h"
#include "desktop/model/legacy_cleanup.h"
#include "desktop/model/node_supervisor.h"
#include "desktop/model/peer_rows.h"
#include "desktop/model/start_preparation.h"
#include "desktop/model/status_file_reader.h"
#include "desktop/platform/bundle.h"
#include "desktop/platform/data_paths.h"
#include "desktop/platform/worker_thread.h"

namespace vk {

class Clock;
class LoginItemService;
class Pasteboard;
struct ClipboardText;
class ProcessTable;
class SigningAssessment;
class SystemLog;
class UserDefaults;
class Workspace;

// The overview's notice about an earlier install: its owner address shortened, if any.
struct LegacyCard {
  std::optional<std::string> previousWallet;
  friend bool operator==(const LegacyCard&, const LegacyCard&) = default;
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
    LoginItemService& loginItems;
    // Runs the code-signing assessment off the main thread.
    const SigningAssessment& signing;
    // The user's locale, for every date and time the screens show.
    const TimeFormat& times;
    // How the worker takes the status document in; none: from its file (tests stand in a
    // file system that lags).
    StatusFileReader::ReadFile readStatusFile = {};
  };
  struct Periods {
    std::chrono::milliseconds statusPoll{2000};
    // After each start of the daemon its first documents are read this often, until its own
    // document says more than "starting" or the limit has passed: the node line then follows
    // the daemon within a fraction of a second instead of at the next poll.
    std::chrono::milliseconds startPoll{200};
    std::chrono::milliseconds startPollLimit{20000};
    // How long a command waits for the daemon's answer before it is given up.
    std::chrono::milliseconds actionAnswer{60000};
    std::chrono::milliseconds inspectAnswer{30000};
    std::chrono::milliseconds bindAnswer{120000};
    SupervisorPeriods supervisor;
    LegacyStopPeriods legacy;
  };

  AppModel(Deps deps, Periods periods, QObject* parent = nullptr);
  ~AppModel() override;

  // The one-time start-up: presets, bundle check, data folders, NodeID, daemon, status timer
  // and a first status read. A failure sets `fatal` and starts nothing. Later calls do
  // nothing. Returns once the identity run has started; the steps after it follow from the
  // event loop when its NodeID arrives (until then `identity` is none and the supervisor
  // stopped). A quit meanwhile ends the run and the start-up.
  void bootstrap();
  // The supervisor's state as the screens show it: `starting` from the model's creation
  // (which the start-up follows at once) until the start-up has failed or the supervisor has
  // taken up the daemon, as nothing has stopped meanwhile.
  SupervisorState nodeState() const;
  // One status read, on the worker: its result (`status` assigned, the answers matched and
  // `changed` emitted) is applied from the event loop. Asked while a read is under way (a
  // file system that lags), it follows that one.
  void readStatus();
  // A status read has been started and its result is not applied yet.
  bool readingStatus() const { return m_statusReader.busy(); }
  // The quit path: stops the status timer and the status reads (a result still to come is
  // not applied), then the daemon (blocks until it has gone).
  void stopForQuit();

  // State.
  ReleaseTier tier() const { return m_tier; }
  const Bundle& bundle() const { return m_deps.bundle; }
  const DataPaths& paths() const { return m_deps.paths; }
  // The wall clock the views stamp a press with (the binding sheet's expiry, its Confirm).
  const Clock& clock() const { return m_deps.clock; }
  // How the views word a time they show themselves (event times, receipts, the expiry).
  const TimeFormat& times() const { return m_deps.times; }
  const std::optional<NetworkPreset>& preset() const { return m_preset; }
  const std::optional<ProbePreset>& probePreset() const { return m_probePreset; }
  const std::optional<std::string>& identity() const { return m_identity; }
  const std::optional<NodeStatus>& status() const { return m_status; }
  // The status document the cards are built from: the latest, except while a start holds the
  // cards (holdsCards in node_watch.h), when it is the one they showed as it began (none at
  // the app's start, whatever an earlier run left in the file).
  const std::optional<NodeStatus>& cardStatus() const { return m_held ? m_held->status : m_status; }
  // The status's peers as an item model for the views that list them. `refreshPeerRows`
  // brings the rows up to the status: such a view calls it on its own refresh, so rows no
  // one sees cost nothing.
  PeerRows& peerRows() { return m_peerRows; }
  void refreshPeerRows();
  const std::optional<std::string>& fatal() const { return m_fatal; }
  const LegacyInstall& legacy() const { return m_legacy; }
  // What the legacy clean-up found; the developer-preview start-up (and tests) set it.
  void setLegacy(LegacyInstall legacy) {
    m_legacy = std::move(legacy);
    publish();
  }
  const std::optional<std::string>& busy() const { return m_busy; }
  const std::optional<PendingAction>& pendingAction() const { return m_pendingAction; }
  const std::optional<std::string>& actionMessage() const { return m_actionMessage; }
  const std::optional<PendingInspect>& pendingInspect() const { return m_pendingInspect; }
  // A paste has asked the pasteboard for its text and has no answer yet.
  bool readingPasteboard() const { return m_readingPasteboard; }
  const std::optional<PendingBind>& pendingBind() const { return m_pendingBind; }
  const std::optional<BindConfirmation>& confirmation() const { return m_confirmation; }
  const std::optional<std::string>& ownerMessage() const { return m_ownerMessage; }
  // What the desktop said it could not open, of the last page, log or folder asked for;
  // none while its answer is awaited and after it opened.
  const std::optional<OpenFailure>& openFailure() const { return m_openFailure; }
  bool legacyDismissed() const { return m_legacyDismissed; }
  // The login item is enabled (as last read from the platform).
  bool launchAtLogin() const { return m_launchAtLogin; }
  const std::optional<std::string>& loginItemMessage() const { return m_loginItemMessage; }
  // The signing assessment (the platform's SigningAssessment run on the app's own install
  // tree), once it has arrived: none before, and without a tool.
  const std::optional<SigningStatus::Assessment>& gatekeeper() const { return m_gatekeeper; }
  AppTab tab() const { return m_tab; }
  void setTab(AppTab tab);
  NodeSupervisor& supervisor() { return *m_supervisor; }
  const NodeSupervisor& supervisor() const { return *m_supervisor; }

  // Derived, on every read.
  // What the status reads have seen of the daemon started last: how long the running one has
  // written nothing new (on the monotonic clock), and whether the document is its own.
  NodeWatch nodeWatch() const;
  // The cards built from the status document show its last known state, not the present one.
  bool showsLastKnown() const;
  std::string nodeBinaryVersion() const;
  // The status's NodeID, else the identity run's; until this launch's identity run answers,
  // the one the last run gave for the same key file.
  std::optional<std::string> nodeID() const;
  std::string environmentName() const;
  NetworkCard networkCard() const;
  Overview overview() const;
  NodePanel nodePanel() const;
  TrayLines trayLines() const;
  ContributionCard contributionCard() const;
  CapabilityCard capabilityCard() const;
  VelmoIDCard velmoIDCard() const;
  // The status's newest events, at most the daemon's own bound of them (a document with more
  // costs no more than the daemon's), oldest first; and the same as the activity's lines.
  static constexpr std::size_t kShownEvents = 50;
  std::vector<NodeStatus::Event> newestEvents() const;
  std::vector<ActivityItem> activity() const;
  ContributionPanel contribution() const;
  OwnerPanel owner() const;
  // The owner's manage page at the binding page's host ("https://<host>/nodes/"), when the
  // owner panel has a link.
  std::optional<std::string> manageURL() const;
  std::optional<LegacyCard> legacyCard() const;
  // info.json's value when it is text.
  std::optional<std::string> info(std::string_view key) const {
    return m_deps.bundle.infoString(key);
  }

  // Actions. Every command to the daemon is one line handed to the supervisor; its answer
  // is matched later in the status document.
  // Join, pause, resume or leave; nothing while a contribution command awaits its answer.
  void contribute(ContributionPanel::Action action);
  // Stops the daemon and starts it again; `busy` says so meanwhile. After a failed
  // start-up it runs the start-up's steps once more (never by itself, only on this press).
  void restartNode();
  void openBindingPage();
  // Reads the pasteboard and reviews the binding request it holds. The read is answered
  // later (`readingPasteboard` meanwhile); a press while one is under way does nothing.
  void pasteBindingRequest(Pasteboard& pasteboard);
  // Has the daemon check a binding request; true when it was sent for checking.
  bool reviewBinding(const std::string& request);
  // Confirms the binding the sheet shows, as pressed at wall time `now`.
  void confirmBinding(std::chrono::system_clock::time_point now);
  // The sheet's Cancel: closes it and forgets the inspect; nothing is sent.
  void cancelBinding();
  // The overview's dismissal of the legacy card, remembered across launches.
  void dismissLegacyCard();
  void openLog();
  void revealNodeFolder();
  // Opens the owner's manage page in the browser, when there is one.
  void openManagePage();
  // Starts the signing assessment of the app once per launch, on a thread of its own;
  // `gatekeeper` is set on the main thread when it ends.
  void checkGatekeeper();
  // The settings toggle: follows the wish and reads the login item's real state back;
  // `loginItemMessage` holds the error of a failed change (a success clears it).
  void setLaunchAtLogin(bool on);
  // At the first launch only: switches launch at login on unless it already is.
  void enableLoginItemOnFirstRun();
  // At every launch: brings the login item in line with the stored wish.
  void reconcileLoginItem();

 Q_SIGNALS:
  void changed();

 private:
  // The pasteboard's answer to a paste.
  void takePastedText(const ClipboardText& read);
  void publish();
  void onSupervisorState(SupervisorState state);
  // After a change of the node's state or of the status: a start that begins holds what the
  // cards showed until then (`statusBefore`, the status before a read replaced it; the
  // status itself when none is given), and one that has ended lets them follow again.
  void followCards(std::optional<NodeStatus>* statusBefore = nullptr);
  // The supervisor's state the cards are built with.
  SupervisorState cardState() const;
  // The quick reads after a start, until the running daemon's document has settled.
  void onStartPoll();
  // The timer's work: the node folder's changes looked at (node.log checked against its
  // limit when it was written), then a status read, or the last document again when the
  // kernel saw no change of its file.
  void onStatusTick();
  // Assigns the status one read found, then matches the answers in it and publishes.
  void applyStatus(StatusFileReader::Read read);
  // Wakes the views when a running daemon's silence reaches the quiet limit, and then when
  // the words for its age change, also if no status read comes back meanwhile.
  void armQuietTimer();
  // Sets `fatal` and emits; the bootstrap stops after it.
  void fail(std::string text);
  // A restart after a failed start-up: its steps once more, the file steps on the worker
  // (`busy` says so meanwhile). A press while one runs joins it.
  void startAgain();
  // The start-up from the prepared steps on: the legacy stop, the identity run, the daemon.
  void proceedWith(StartPreparation prepared);
  void endStartAgain();
  // Forgets the last open's failure and gives the answer that records this one's: only the
  // latest open's answer counts, and none comes after the model has gone.
  std::function<void(bool)> openAnswer(OpenFailure::Target target, std::string address);
  // Matches the daemon's answers in the status just read to the pending commands, and drops
  // those that waited too long.
  void answerPending();

  Deps m_deps;
  Periods m_periods;
  ReleaseTier m_tier;
  std::unique_ptr<NodeSupervisor> m_supervisor;
  QTimer m_statusTimer;
  QTimer m_startPollTimer;
  int m_startPollsLeft = 0;
  QTimer m_quietTimer;

  // The daemon the supervisor started last, as the status reads have seen it.
  struct LastStart {
    std::int32_t pid = 0;
    // Its start, then the moment its newest document was read (monotonic).
    std::chrono::steady_clock::time_point heardAt;
    // The document held is one it wrote after its start.
    bool ownDocument = false;
    // A restart has asked it to stop.
    bool stopAsked = false;
    // Reads asked for before its start may still be applied: they may hold an earlier
    // daemon's document under a reused pid, so none of them counts as its.
    bool readsBefore = false;
  };
  LastStart m_lastStart;
  bool m_supervisorRunning = false;
  bool m_bootstrapped = false;
  // A start again after a failed start-up is under way.
  bool m_startingAgain = false;
  // The earlier install's daemon was looked for: once a launch is enough.
  bool m_legacyStopped = false;
  // The start-up has neither failed nor reached the supervisor's launch yet.
  bool m_startPending = true;

  std::optional<NetworkPreset> m_preset;
  std::optional<ProbePreset> m_probePreset;
  std::optional<std::string> m_identity;
  // What the identity run gave the last time for this key file, kept in the user defaults:
  // the window shows the NodeID from its first paint, before this launch's run answers.
  std::optional<std::string> m_rememberedID;
  std::optional<NodeStatus> m_status;
  // What the cards showed when the start under way began.
  struct HeldCards {
    SupervisorState state;
    std::optional<NodeStatus> status;
  };
  std::optional<HeldCards> m_held;
  // The node's state as the last change left it.
  SupervisorState m_lastState;
  // The size of the bytes `m_status` was decoded from (0 after a failed read).
  std::size_t m_statusSize = 0;
  PeerRows m_peerRows;
  std::optional<std::string> m_fatal;
  LegacyInstall m_legacy;
  std::optional<std::string> m_busy;
  std::optional<PendingAction> m_pendingAction;
  std::optional<std::string> m_actionMessage;
  std::optional<PendingInspect> m_pendingInspect;
  bool m_readingPasteboard = false;
  std::optional<PendingBind> m_pendingBind;
  std::optional<BindConfirmation> m_confirmation;
  std::optional<std::string> m_ownerMessage;
  std::optional<OpenFailure> m_openFailure;
  std::uint64_t m_openSerial = 0;
  bool m_legacyDismissed = false;
  bool m_launchAtLogin = false;
  std::optional<std::string> m_loginItemMessage;
  std::optional<SigningStatus::Assessment> m_gatekeeper;
  bool m_gatekeeperChecked = false;
  AppTab m_tab = AppTab::overview;
  // The watch of node/v2, so that a timer tick that finds nothing changed touches no file.
  std::shared_ptr<FolderWatch> m_nodeFolder;
  StatusFileReader m_statusReader;
  // The file steps of a start again; its job touches only what it captured.
  WorkerThread m_startTask;
  // The assessment's thread. Declared last, so it is joined before any member its result
  // would touch goes away.
  WorkerThread m_signingTask;
};

}  // namespace vk

#endif  // DESKTOP_MODEL_APP_MODEL_H_
