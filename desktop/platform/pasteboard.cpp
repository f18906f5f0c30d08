#include "desktop/platform/pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace vk {

std::string SystemPasteboard::text() const {
  return QGuiApplication::clipboard()->text(QClipboard::Clipboard).toStdString();
}

void SystemPasteboard::setText(const std::string& text) {
  // A new mime object drops every other format the clipboard held, so a paste elsewhere can
  // only ever get this text.
  auto* data = new QMimeData;
  data->setText(QString::fromStdString(text));
  QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

}  // namespace vk
