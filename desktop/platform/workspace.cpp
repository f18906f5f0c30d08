#include "desktop/platform/workspace.h"

#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <utility>

#include "desktop/platform/child_process.h"

namespace vk {
namespace {

// A file URL, so that no path can pass for one of xdg-open's options.
std::string fileUrl(const std::string& path) {
  return QUrl::fromLocalFile(QString::fromStdString(path))
      .toString(QUrl::FullyEncoded)
      .toStdString();
}

}  // namespace

DesktopWorkspace::DesktopWorkspace(std::chrono::milliseconds patience) : m_patience(patience) {}

void DesktopWorkspace::openUrl(const std::string& url, Answer answer) {
  const QUrl link(QString::fromStdString(url), QUrl::StrictMode);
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
  std::map<std::string, std::string> environment = currentEnvironment();
  const auto path = environment.find("PATH");
  const QString opener = QStandardPaths::findExecutable(
      QStringLiteral("xdg-open"),
      path == environment.end()
          ? QStringList()
          : QString::fromStdString(path->second).split(QLatin1Char(':'), Qt::SkipEmptyParts));
  if (opener.isEmpty()) return answer(false);
  ProcessSpec spec{opener.toStdString(), {target}, std::move(environment), {}};
  ChildProcess::Options options;
  options.inputPipe = false;
  std::string error;
  std::unique_ptr<ChildProcess> child = ChildProcess::start(spec, options, &error);
  if (!child) return answer(false);

  ChildProcess* running = child.release();
  running->setParent(&m_running);
  auto pending = std::make_shared<Answer>(std::move(answer));
  auto tell = [pending](bool opened) {
    if (!*pending) return;
    const Answer once = std::exchange(*pending, nullptr);
    once(opened);
  };
  QObject::connect(running, &ChildProcess::exited, running, [running, tell](ExitStatus status) {
    tell(status.exited && status.code == 0);
    running->deleteLater();
  });
  QTimer::singleShot(m_patience, running, [tell] { tell(true); });
}

}  // namespace vk
