#include "desktop/views/components/app_style.h"

#include <QApplication>

namespace vk {

AppStyle::AppStyle() : QProxyStyle(nullptr) {}

QSize AppStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                 const QWidget* widget) const {
  QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
  if (type == CT_PushButton) result.rwidth() += 2 * kButtonPadding;
  return result;
}

void installAppStyle() { QApplication::setStyle(new AppStyle); }

}  // namespace vk
