#include "desktop/model/app_model.h"

#include <malloc.h>

#include <utility>
#include <vector>

#include "desktop/model/start_preparation.h"
#include "desktop/platform/clock.h"
#include "desktop/platform/display_text.h"
#include "desktop/platform/login_item_service.h"
#include "desktop/platform/user_defaults.h"

namespace vk {
namespace {

// The daemon rewrites its status document in well under a megabyte; a file larger than
// this is not its document and is read as no status.
constexpr std::size_t kStatusCap = 2 * 1024 * 1024;
// A status document this large is far beyond a daemon's usual few dozen kilobytes.
constexpr std::size_t kLargeDocument = 512 * 1024;
// The NodeID the last identity run gave, and the key file it read.
constexpr const char* kNodeIDKey = "nodeID";
constexpr const char* kNodeIDKeyFileKey = "nodeIDKeyFile";

StatusFileReader::Seams statusSeams(const StatusFileReader::ReadFile& readFile,
                                    std::shared_ptr<FolderWatch> watch) {
  StatusFileReader::Seams seams;
  seams.readFile = readFile;
  seams.watch = std::move(watch);
  return seams;
}

std::string fileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

AppModel::AppModel(Deps deps, Periods periods, QObject* parent)
    : QObject(parent),
      m_deps(std::move(deps)),
      m_periods(periods),
      m_tier(releaseTierFrom(m_deps.bundle.info)),
      m_nodeFolder(std::make_shared<FolderWatch>()),
      m_statusReader(
          m_deps.paths.statusFile(), kStatusCap, &NodeStatus::decode,
          [this](StatusFileReader::Read read) { applyStatus(std::move(read)); },
          statusSeams(m_deps.readStatusFile, m_nodeFolder)) {
  m_legacyDismissed = m_deps.defaults.flag("legacyCardDismissed");
  if (m_deps.defaults.stringValue(kNodeIDKeyFileKey) == m_deps.paths.wallet()) {
    m_rememberedID = m_deps.defaults.stringValue(kNodeIDKey);
    if (m_rememberedID && !isNodeID(*m_rememberedID)) m_rememberedID.reset();
  }
  m_launchAtLogin = m_deps.loginItems.status() == LoginItemStatus::enabled;
  m_supervisor = std::make_unique<NodeSupervisor>(
      NodeLayout::app(m_deps.bundle, m_deps.paths), nodeEnvironment(),
      SupervisorDeps{m_deps.processes, m_deps.log, m_deps.clock}, m_periods.supervisor);
  connect(m_supervisor.get(), &NodeSupervisor::stateChanged, this, &AppModel::onSupervisorState);
  m_statusTimer.setInterval(m_periods.statusPoll);
  m_statusTimer.setTimerType(Qt::CoarseTimer);
  connect(&m_statusTimer, &QTimer::timeout, this, &AppModel::onStatusTick);
  m_startPollTimer.setInterval(m_periods.startPoll);
  connect(&m_startPollTimer, &QTimer::timeout, this, &AppModel::onStartPoll);
  m_quietTimer.setSingleShot(true);
  connect(&m_quietTimer, &QTimer::timeout, this, &AppModel::publish);
}

AppModel::~AppModel() = default;

void AppModel::bootstrap() {
  if (m_bootstrapped) return;
  m_bootstrapped = true;
  // The window's first paint showed the cards' forms without a status: so they stay until the
  // new daemon's document, whatever an earlier run left in the file.
  followCards();
  proceedWith(StartPreparation::run(m_deps.bundle, m_deps.ids, m_tier, m_deps.paths));
}

void AppModel::startAgain() {
  if (m_startingAgain) return;
  m_startingAgain = true;
  const std::string earlier = *m_fatal;
  m_busy = "Restarting the node…";
  m_fatal.reset();
  m_startPending = true;
  followCards();
  publish();
  // The cause was the disk as often as not: its steps go to the worker, not the window's
  // thread.
  const bool posted =
      m_startTask.post([this, bundle = m_deps.bundle, ids = m_deps.ids, tier = m_tier,
                        paths = m_deps.paths](std::stop_token) -> WorkerThread::Delivery {
        return [this, prepared = StartPreparation::run(bundle, ids, tier, paths)]() mutable {
          proceedWith(std::move(prepared));
        };
      });
  if (!posted) fail(earlier);
}

void AppModel::proceedWith(StartPreparation prepared) {
  m_preset = std::move(prepared.preset);
  m_probePreset = std::move(prepared.probePreset);
  if (prepared.failure) return fail(std::move(*prepared.failure));
  if (prepared.legacy) {
    m_legacy = std::move(*prepared.legacy);
    // Once a launch: the earlier product's daemon does not come back once stopped, and a
    // stop holds the window for up to seconds.
    if (!m_legacyStopped) {
      m_legacyStopped = true;
      LegacyCleanup(m_deps.processes, m_deps.log, m_periods.legacy)
          .stopLegacyDaemon(m_deps.paths.nodeDir());
    }
  }

  // The identity run takes a few hundred milliseconds: the window stays live meanwhile,
  // showing the presets just loaded, and the start-up goes on when the NodeID arrives.
  const std::optional<std::string> notStarted = m_supervisor->identity(
      [this, networkPath = std::move(prepared.networkPath),
       probePath = std::move(prepared.probePath)](NodeSupervisor::Identity identity) {
        m_rememberedID.reset();
        if (!identity.nodeId) return fail(std::move(identity.error));
        m_identity = std::move(identity.nodeId);
        // Only a new key is written: at the first launch, or after the key file was replaced.
        const std::string& keyFile = m_deps.paths.wallet();
        if (m_deps.defaults.stringValue(kNodeIDKey) != m_identity ||
            m_deps.defaults.stringValue(kNodeIDKeyFileKey) != keyFile) {
          m_deps.defaults.setString(kNodeIDKey, *m_identity);
          m_deps.defaults.setString(kNodeIDKeyFileKey, keyFile);
        }

        const DataPaths& p = m_deps.paths;
        m_supervisor->start({
            "-wallet=" + p.wallet(),
            "-network=" + networkPath,
            "-status-file=" + p.statusFile(),
            "-probe-network=" + probePath,
            "-probe-state=" + p.probeState(),
            "-control=stdin",
            "-bind-confirm",
        });
        m_statusTimer.start();
        readStatus();
      });
  if (notStarted) return fail(*notStarted);
  publish();
}

void AppModel::readStatus() { m_statusReader.read(); }

void AppModel::onStatusTick() {
  const FolderWatch::Changes changes = m_nodeFolder->look();
  // The daemon writes a few lines an hour; a tick finds node.log written only now and then,
  // unless its output runs away.
  if (changes.mayHaveChanged(fileName(m_deps.paths.nodeLog()))) m_supervisor->checkLog();
  if (m_statusReader.busy()) {
    // A read the file system holds answers nothing, but lets the time-outs run.
    answerPending();
    publish();
  }
  m_statusReader.readIfChanged(changes.mayHaveChanged(fileName(m_deps.paths.statusFile())));
}

SupervisorState AppModel::nodeState() const {
  return m_startPending ? SupervisorState::starting() : m_supervisor->state();
}

void AppModel::onSupervisorState(SupervisorState state) {
  m_startPending = false;
  m_startPollTimer.stop();
  if (state.isRunning() && !m_supervisorRunning) {
    // A new daemon: what was read before speaks of another one, even under the same pid.
    m_lastStart =
        LastStart{state.pid, m_deps.clock.monotonicNow(), false, false, m_statusReader.busy()};
  }
  m_supervisorRunning = state.isRunning();
  // A start again has done its part once the supervisor has launched the daemon, or tried.
  if (state.kind != SupervisorState::Kind::starting) endStartAgain();
  if (state.kind == SupervisorState::Kind::backoff && state.lastExit != -1) {
    // The daemon that went has written its last document: why it went shows at once, not
    // at the next poll.
    readStatus();
  }
  followCards();
  if (state.isRunning() && !hasSettledDocument(state, m_status)) {
    // The daemon writes its first document as it starts and the next once its first step is
    // done, commonly within a second; a slow first step is left to the poll.
    m_startPollsLeft = static_cast<int>(m_periods.startPollLimit / m_periods.startPoll);
    if (m_startPollsLeft > 0) m_startPollTimer.start();
  }
  publish();
}

void AppModel::onStartPoll() {
  if (--m_startPollsLeft <= 0) m_startPollTimer.stop();
  onStatusTick();
}

void AppModel::applyStatus(StatusFileReader::Read read) {
  // This read may have begun before the last start when others are still to come.
  const bool sinceLastStart = !m_lastStart.readsBefore;
  if (!m_statusReader.busy()) m_lastStart.readsBefore = false;
  bool shrank = false;
  std::optional<NodeStatus> before;
  if (read.fresh) {
    shrank = m_statusSize > kLargeDocument && read.size < m_statusSize / 4;
    before = std::exchange(m_status, std::move(read.status));
    m_statusSize = read.size;
    // New bytes: the daemon rewrites its time stamp every time, so its documents always are.
    m_lastStart.ownDocument =
        sinceLastStart && m_lastStart.pid != 0 && m_status && m_status->pid == m_lastStart.pid;
    if (m_lastStart.ownDocument) m_lastStart.heardAt = m_deps.clock.monotonicNow();
  }
  followCards(read.fresh ? &before : nullptr);
  if (hasSettledDocument(m_supervisor->state(), m_status)) m_startPollTimer.stop();
  answerPending();
  publish();
  // A document of megabytes leaves the heap holding the pages its tree and the views' rows
  // were built in once a small one has replaced it (measured: 8 to 12 MB of a 38 MB app);
  // they go back to the system once, at the shrink, after the views let go of their rows.
  // The trim covers the worker's heap arena too, where the trees were built.
  if (shrank) malloc_trim(0);
}

void AppModel::stopForQuit() {
  m_startTask.stop();
  m_statusTimer.stop();
  m_startPollTimer.stop();
  m_quietTimer.stop();
  m_statusReader.stop();
  m_supervisor->stopSync();
}

void AppModel::setTab(AppTab tab) {
  m_tab = tab;
  publish();
}

std::string AppModel::nodeBinaryVersion() const {
  if (auto version = info("VelmoNodeBinaryVersion")) return *version;
  if (m_status) return m_status->software.version;
  return "dev";
}

std::optional<std::string> AppModel::nodeID() const {
  if (m_status && !m_status->node.nodeId.empty()) return m_status->node.nodeId;
  if (m_identity || m_fatal) return m_identity;
  return m_rememberedID;
}

std::string AppModel::environmentName() const {
  if (m_preset) return product::environmentName(m_preset->env, m_preset->name);
  if (m_status) return product::environmentName(m_status->network.env, m_status->network.name);
  return m_tier == ReleaseTier::product ? "Velmo Korvex" : "Velmo DEV";
}

NetworkCard AppModel::networkCard() const {
  return NetworkCard::derive(cardStatus(), m_preset ? std::optional(m_preset->name) : std::nullopt,
                             m_tier, m_deps.times);
}

void AppModel::refreshPeerRows() {
  if (const auto& status = cardStatus()) {
    m_peerRows.setPeers(status->peers);
  } else {
    m_peerRows.setPeers({});
  }
}

NodeWatch AppModel::nodeWatch() const {
  NodeWatch watch;
  watch.documentOfLastStart = m_lastStart.ownDocument;
  watch.stopAsked = m_lastStart.stopAsked;
  if (m_supervisor->state().isRunning()) {
    watch.silence =
        std::chrono::floor<std::chrono::seconds>(m_deps.clock.monotonicNow() - m_lastStart.heardAt);
  }
  return watch;
}

bool AppModel::showsLastKnown() const {
  // A start holds what a daemon that ran showed as current; what the cards showed while the
  // supervisor waited to start one again was not, and is not turned into it.
  return vk::showsLastKnown(nodeState(), cardStatus(), nodeWatch(),
                            m_held && m_held->state.isRunning());
}

Overview AppModel::overview() const {
  return Overview::derive(m_fatal, nodeState(), m_status, nodeWatch(), cardStatus());
}

SupervisorState AppModel::cardState() const {
  return m_held ? m_held->state : m_supervisor->state();
}

void AppModel::followCards(std::optional<NodeStatus>* statusBefore) {
  // Before the start-up nothing has started that a document could be earlier than.
  const SupervisorState before =
      std::exchange(m_lastState, m_bootstrapped ? nodeState() : m_supervisor->state());
  if (!holdsCards(m_lastState, m_status, nodeWatch())) {
    m_held.reset();
  } else if (!m_held) {
    m_held = HeldCards{before, statusBefore ? std::move(*statusBefore) : m_status};
  }
}

NodePanel AppModel::nodePanel() const {
  const std::optional<std::string> id = nodeID();
  const std::string version = nodeBinaryVersion();
  const std::string folder = m_deps.paths.displayPath();
  return NodePanel::derive({.status = cardStatus(),
                            .nodeID = id,
                            .state = nodeState(),
                            .cannotStart = m_fatal.has_value(),
                            .binaryVersion = version,
                            .dataDirectory = folder,
                            .legacyPresent = m_legacy.present,
                            .times = m_deps.times});
}

TrayLines AppModel::trayLines() const {
  const std::optional<std::string> id = nodeID();
  const std::optional<std::string> shortNodeID =
      id ? std::optional(shortID(qs(*id)).toStdString()) : std::nullopt;
  const Overview summary = overview();
  const VelmoIDCard velmoID = velmoIDCard();
  const ContributionCard contribution = contributionCard();
  return TrayLines::derive({.tier = m_tier,
                            .overview = summary,
                            .velmoID = velmoID,
                            .contribution = contribution,
                            .shortNodeID = shortNodeID,
                            .lastKnown = showsLastKnown()});
}

ContributionCard AppModel::contributionCard() const {
  return ContributionCard::derive(cardStatus(), m_tier);
}

CapabilityCard AppModel::capabilityCard() const {
  return CapabilityCard::derive(cardStatus(), m_tier);
}

VelmoIDCard AppModel::velmoIDCard() const { return VelmoIDCard::derive(owner()); }

std::vector<NodeStatus::Event> AppModel::newestEvents() const {
  const auto& status = cardStatus();
  if (!status) return {};
  const auto& all = status->activity;
  const std::size_t from = all.size() > kShownEvents ? all.size() - kShownEvents : 0;
  return {all.begin() + static_cast<std::ptrdiff_t>(from), all.end()};
}

std::vector<ActivityItem> AppModel::activity() const {
  return ActivityItem::timeline(newestEvents(), environmentName());
}

ContributionPanel AppModel::contribution() const {
  return ContributionPanel::derive(
      cardState(), cardStatus(), m_pendingAction,
      m_probePreset ? std::optional(m_probePreset->signerLabel()) : std::nullopt, m_tier,
      m_deps.times);
}

OwnerPanel AppModel::owner() const {
  return OwnerPanel::derive(cardState(), cardStatus(), m_pendingBind, m_deps.times);
}

std::optional<std::string> AppModel::manageURL() const {
  const OwnerPanel panel = owner();
  return panel.link ? manageLinkOf(*panel.link) : std::nullopt;
}

std::optional<LegacyCard> AppModel::legacyCard() const {
  if (m_legacyDismissed || !m_legacy.present) return std::nullopt;
  LegacyCard card;
  if (const auto& address = m_legacy.ownerAddress) {
    // The address is ASCII (checked by the legacy detection), so characters are bytes.
    card.previousWallet = address->size() >= 10
                              ? address->substr(0, 6) + "…" + address->substr(address->size() - 4)
                              : *address;
  }
  return card;
}

void AppModel::armQuietTimer() {
  if (!m_supervisor->state().isRunning()) {
    m_quietTimer.stop();
    return;
  }
  const auto silence = m_deps.clock.monotonicNow() - m_lastStart.heardAt;
  const auto whole = std::chrono::floor<std::chrono::seconds>(silence);
  const auto wait =
      silence < kQuietLimit ? kQuietLimit - silence : whole + untilAgeWordsChange(whole) - silence;
  // A coarse timer may fire a little early: the next arming then waits for the rest.
  m_quietTimer.start(std::chrono::ceil<std::chrono::milliseconds>(wait));
}

void AppModel::publish() {
  armQuietTimer();
  Q_EMIT changed();
}

void AppModel::fail(std::string text) {
  m_fatal = std::move(text);
  m_startPending = false;
  followCards();
  endStartAgain();
  publish();
}

void AppModel::endStartAgain() {
  if (!m_startingAgain) return;
  m_startingAgain = false;
  m_busy.reset();
}

}  // namespace vk
