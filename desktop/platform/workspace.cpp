#include "desktop/platform/workspace.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace vk {
namespace {

bool openLocal(const std::string& path) {
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

}  // namespace

bool DesktopWorkspace::openUrl(const std::string& url) {
  const QUrl link(QString::fromStdString(url), QUrl::StrictMode);
  if (!link.isValid()) return false;
  return QDesktopServices::openUrl(link);
}

bool DesktopWorkspace::openFile(const std::string& path) { return openLocal(path); }

// File managers differ in how they select an item; opening the folder works everywhere.
bool DesktopWorkspace::revealFolder(const std::string& path) { return openLocal(path); }

}  // namespace vk
