/*
 * Opens links, files and folders by running xdg-open on the target as a detached child and
 * answering from how it ended. open serves all three: a request for a target already in m_pending
 * joins that open's answers, otherwise a new entry is recorded under a fresh serial. Either the
 * child's exit or a timer at patience plus grace calls settle, and the serial lets only the first
 * of the two answer.
 */
#include "desktop/platform/workspace.h"

#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <csignal>
#include <memory>
#include <utility>

#include "desktop/platform/child_process.h"
#include "desktop/platform/detached_child.h"

namespace vk {
namespace {

// A file URL, so that no path can pass for one of xdg-open's options.
std::string fileUrl(const std::string& path) {
  return QUrl::fromLocalFile(QString::fromStdString(path))
      .toString(QUrl::FullyEncoded)
      .toStdString();
}

}  // namespace

DesktopWorkspace::DesktopWorkspace(std::chrono::milliseconds patience,
                                   std::chrono::milliseconds verdictGrace)
    : m_patience(patience), m_verdictGrace(verdictGrace) {}

void DesktopWorkspace::openUrl(const std::string& url, Answer answer) {
  const QUrl link(QString::fromStdString(url), QUrl::StrictMode);
  // An invalid or relative link is answered false within this call, before any process is started.
  if (!link.isValid() || link.isRelative()) return answer(false);
  open(link.toString(QUrl::FullyEncoded).toStdString(), std::move(answer));
}

void DesktopWorkspace::openFile(const std::string& path, Answer answer) {
  open(fileUrl(path), std::move(answer));
}

// File managers differ in how they select an item; opening the folder works everywhere.
void DesktopWorkspace::revealFolder(const std::string& path, Answer answer) {
  open(fileUrl(path), std::move(answer));
}

void DesktopWorkspace::open(const std::string& target, Answer answer) {
  if (const auto pending = m_pending.find(target); pending != m_pending.end()) {
    pending->second.answers.push_back(std::move(answer));
    return;
  }
  std::map<std::string, std::string> environment = currentEnvironment();
  const auto path = environment.find("PATH");
  // The search uses the PATH that will be handed to the child; an absent PATH passes an empty
  // list, leaving the search to Qt's default.
  const QString opener = QStandardPaths::findExecutable(
      QStringLiteral("xdg-open"),
      path == environment.end()
          ? QStringList()
          : QString::fromStdString(path->second).split(QLatin1Char(':'), Qt::SkipEmptyParts));
  if (opener.isEmpty()) return answer(false);
  const ProcessSpec spec{opener.toStdString(), {target}, std::move(environment), {}};
  std::string error;
  std::unique_ptr<ChildProcess> child = startDetached(spec, m_patience, &error);
  if (!child) return answer(false);

  const std::uint64_t serial = ++m_serial;
  m_pending.emplace(target, Pending{serial, {}}).first->second.answers.push_back(std::move(answer));
  // From here m_running owns the child until its exit handler calls deleteLater, so at the latest
  // it is deleted with the workspace.
  ChildProcess* running = child.release();
  running->setParent(&m_running);
  QObject::connect(running, &ChildProcess::exited, running,
                   [this, running, target, serial](ExitStatus status) {
                     settle(target, serial, detachedVerdict(status) != DetachedVerdict::failed);
                     running->deleteLater();
                   });
  // Both callbacks take `running` as context, so once the exit handler has deleted it this timer
  // never fires; with patience 100ms and grace 200ms a silent child is killed at 300ms and its
  // target counts as opened.
  QTimer::singleShot(m_patience + m_verdictGrace, running, [this, running, target, serial] {
    running->signal(SIGKILL);
    settle(target, serial, true);
  });
}

void DesktopWorkspace::settle(const std::string& target, std::uint64_t serial, bool opened) {
  const auto pending = m_pending.find(target);
  // A late call, such as the timer after the exit has already settled, or one from an older open
  // of a target since reopened, finds no entry or another serial and does nothing.
  if (pending == m_pending.end() || pending->second.serial != serial) return;
  // Freed first: an answer may open the target again.
  const std::vector<Answer> answers = std::move(pending->second.answers);
  m_pending.erase(pending);
  for (const Answer& answer : answers) answer(opened);
}

}  // namespace vk
