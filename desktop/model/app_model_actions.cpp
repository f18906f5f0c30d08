// The app model's actions and the matching of the daemon's answers. Every command is one
// line handed to the supervisor; the daemon answers in its status document, so an action
// only records what it sent and `answerPending` ends it when the answer (or its time-out)
// comes. Elapsed time is measured on the monotonic clock.
#include <QPointer>
#include <variant>

#include "desktop/model/app_model.h"
#include "desktop/platform/clock.h"
#include "desktop/platform/pasteboard.h"
#include "desktop/platform/user_defaults.h"
#include "desktop/platform/workspace.h"

namespace vk {
namespace {

constexpr const char* kNotRunningTryAgain =
    ": the node is not running right now. Try again in a moment.";
constexpr const char* kNoAnswer = ": the node did not answer. Check the Activity log.";
// The owner messages of a paste.
constexpr const char* kNoRequestOnClipboard =
    "The clipboard holds no binding request. Choose Copy binding request on your binding "
    "page, then Paste binding request here.";
constexpr const char* kClipboardDidNotAnswer =
    "The clipboard did not answer. Choose Copy binding request on your binding page again, "
    "then Paste binding request here.";
constexpr const char* kLegacyDismissedKey = "legacyCardDismissed";

}  // namespace

void AppModel::contribute(ContributionPanel::Action action) {
  // A second command waits for the first one's answer or time-out.
  if (m_pendingAction) return;
  const std::string id = ContributionPanel::newActionID();
  m_actionMessage.reset();
  const std::optional<std::string> line = ContributionPanel::commandLine(id, action);
  if (line && m_supervisor->send(*line)) {
    m_pendingAction = PendingAction{id, action, m_deps.clock.monotonicNow()};
  } else {
    m_actionMessage = std::string(label(action)) + kNotRunningTryAgain;
  }
  publish();
}

void AppModel::restartNode() {
  // A start-up that failed started no daemon to restart: its steps run again, the cause may
  // be gone (a disk with space again, a folder made writable).
  if (m_fatal || m_startingAgain) return startAgain();
  m_busy = "Restarting the node…";
  // The cards hold what they show from the press on, not from the daemon's last words.
  m_lastStart.stopAsked = true;
  followCards();
  publish();
  m_supervisor->restartNow([this] {
    m_busy.reset();
    publish();
  });
}

void AppModel::openBindingPage() {
  const OwnerPanel panel = owner();
  if (!panel.link) return;
  m_ownerMessage.reset();
  m_deps.workspace.openUrl(*panel.link, openAnswer(OpenFailure::Target::bindingPage, *panel.link));
  publish();
}

void AppModel::pasteBindingRequest(Pasteboard& pasteboard) {
  if (m_readingPasteboard) return;
  m_readingPasteboard = true;
  // What the last paste said is not this one's answer.
  m_ownerMessage.reset();
  publish();
  pasteboard.readText([model = QPointer<AppModel>(this)](ClipboardText read) {
    if (model) model->takePastedText(read);
  });
}

void AppModel::takePastedText(const ClipboardText& read) {
  m_readingPasteboard = false;
  if (read.outcome == ClipboardText::Outcome::text && OwnerPanel::cleanStatement(read.text)) {
    // The text as read: the review trims it itself and keeps the original for the sheet.
    if (!reviewBinding(read.text)) publish();
    return;
  }
  // Only a whole text is ever reviewed: an owner that broke off is not one that holds none.
  m_ownerMessage = read.outcome == ClipboardText::Outcome::noAnswer ? kClipboardDidNotAnswer
                                                                    : kNoRequestOnClipboard;
  publish();
}

bool AppModel::reviewBinding(const std::string& request) {
  if (m_pendingBind || m_pendingInspect) return false;
  const std::string id = ContributionPanel::newActionID();
  const std::optional<std::string> line = OwnerPanel::inspectLine(id, request);
  if (!line) {
    m_ownerMessage =
        "Paste the binding request from your binding page: one line, as the page shows it.";
    publish();
    return false;
  }
  m_ownerMessage.reset();
  m_confirmation.reset();
  if (!m_supervisor->send(*line)) {
    m_ownerMessage = std::string("Review binding request") + kNotRunningTryAgain;
    publish();
    return false;
  }
  m_pendingInspect = PendingInspect{id, request, m_deps.clock.monotonicNow()};
  publish();
  return true;
}

void AppModel::confirmBinding(std::chrono::system_clock::time_point now) {
  // A pending bind leaves the sheet open; a second press sends nothing.
  if (!m_confirmation || m_pendingBind) return;
  const BindConfirmation confirmation = std::move(*m_confirmation);
  m_confirmation.reset();
  const std::int64_t second =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  if (second >= confirmation.expiresAt) {
    m_ownerMessage =
        "That binding request expired. Nothing was signed. Request a new one on your binding "
        "page.";
    publish();
    return;
  }
  const std::string id = ContributionPanel::newActionID();
  const std::optional<std::string> line =
      OwnerPanel::commandLine(id, confirmation.statement, confirmation.code);
  if (!line) {
    m_ownerMessage = "Confirm binding: that request cannot be sent. Nothing was signed.";
  } else if (m_supervisor->send(*line)) {
    m_pendingBind = PendingBind{id, m_deps.clock.monotonicNow()};
  } else {
    m_ownerMessage = "Confirm binding: the node is not running right now. Nothing was signed.";
  }
  publish();
}

void AppModel::cancelBinding() {
  m_confirmation.reset();
  m_pendingInspect.reset();
  publish();
}

void AppModel::dismissLegacyCard() {
  m_legacyDismissed = true;
  m_deps.defaults.setBool(kLegacyDismissedKey, true);
  publish();
}

void AppModel::openLog() {
  const std::string log = m_deps.paths.nodeLog();
  m_deps.workspace.openFile(log, openAnswer(OpenFailure::Target::log, log));
  publish();
}

void AppModel::revealNodeFolder() {
  const std::string folder = m_deps.paths.v2Dir();
  m_deps.workspace.revealFolder(folder, openAnswer(OpenFailure::Target::nodeFolder, folder));
  publish();
}

void AppModel::openManagePage() {
  const std::optional<std::string> link = manageURL();
  if (!link) return;
  m_deps.workspace.openUrl(*link, openAnswer(OpenFailure::Target::managePage, *link));
  publish();
}

std::function<void(bool)> AppModel::openAnswer(OpenFailure::Target target, std::string address) {
  m_openFailure.reset();
  return [model = QPointer<AppModel>(this), serial = ++m_openSerial,
          failure = OpenFailure{target, std::move(address)}](bool opened) {
    if (!model || opened || serial != model->m_openSerial) return;
    model->m_openFailure = failure;
    model->publish();
  };
}

void AppModel::answerPending() {
  const auto now = m_deps.clock.monotonicNow();
  const auto waited = [&](std::chrono::steady_clock::time_point sentAt) { return now - sentAt; };

  if (m_pendingAction) {
    const auto* c = m_status && m_status->contribution ? &*m_status->contribution : nullptr;
    if (c && c->action && c->action->id == m_pendingAction->id && c->action->state != "running") {
      m_pendingAction.reset();
    } else if (waited(m_pendingAction->sentAt) > m_periods.actionAnswer) {
      m_actionMessage = std::string(label(m_pendingAction->action)) + kNoAnswer;
      m_pendingAction.reset();
    }
  }

  if (m_pendingInspect) {
    const auto* o = m_status && m_status->owner ? &*m_status->owner : nullptr;
    if (o && o->preview && o->preview->id == m_pendingInspect->id) {
      const std::string statement = std::move(m_pendingInspect->statement);
      m_pendingInspect.reset();
      auto checked = BindConfirmation::from(*o->preview, statement, nodeID());
      if (auto* confirmation = std::get_if<BindConfirmation>(&checked)) {
        m_confirmation = std::move(*confirmation);
      } else {
        m_ownerMessage = std::get<BindConfirmation::Refusal>(checked).message;
      }
    } else if (waited(m_pendingInspect->sentAt) > m_periods.inspectAnswer) {
      m_pendingInspect.reset();
      m_ownerMessage = "Review binding request: the node did not answer. Nothing was signed.";
    }
  }

  if (m_pendingBind) {
    const auto* o = m_status && m_status->owner ? &*m_status->owner : nullptr;
    if (o && o->action && o->action->id == m_pendingBind->id && o->action->state != "running") {
      m_pendingBind.reset();
    } else if (waited(m_pendingBind->sentAt) > m_periods.bindAnswer) {
      m_pendingBind.reset();
      m_ownerMessage = std::string("Confirm binding") + kNoAnswer;
    }
  }
}

}  // namespace vk
