#include "desktop/views/components/app_style.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionSlider>

namespace vk {
namespace {

QColor mixed(const QColor& from, const QColor& to, double share) {
  return QColor::fromRgbF(static_cast<float>(from.redF() + (to.redF() - from.redF()) * share),
                          static_cast<float>(from.greenF() + (to.greenF() - from.greenF()) * share),
                          static_cast<float>(from.blueF() + (to.blueF() - from.blueF()) * share));
}

}  // namespace

QColor scrollHandleColor(const QPalette& palette, bool active) {
  return mixed(palette.color(QPalette::Window), palette.color(QPalette::WindowText),
               active ? 0.72 : 0.6);
}

AppStyle::AppStyle() : QProxyStyle(nullptr) {}

QSize AppStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                 const QWidget* widget) const {
  QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
  if (type == CT_PushButton) result.rwidth() += 2 * kButtonPadding;
  return result;
}

void AppStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                  QPainter* painter, const QWidget* widget) const {
  const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
  if (control != CC_ScrollBar || bar == nullptr || !(bar->subControls & SC_ScrollBarSlider)) {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    return;
  }
  // The track and the arrows as the desktop draws them, the handle our own.
  QStyleOptionSlider track = *bar;
  track.subControls &= ~SC_ScrollBarSlider;
  QProxyStyle::drawComplexControl(control, &track, painter, widget);
  const QRect handle = subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget);
  if (handle.isEmpty() || bar->minimum == bar->maximum) return;
  const bool active = (bar->activeSubControls & SC_ScrollBarSlider) &&
                      (bar->state & (State_MouseOver | State_Sunken));
  const QRectF shape = QRectF(handle).adjusted(2, 2, -2, -2);
  const qreal radius = std::min(shape.width(), shape.height()) / 2;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(Qt::NoPen);
  painter->setBrush(scrollHandleColor(bar->palette, active));
  painter->drawRoundedRect(shape, radius, radius);
  painter->restore();
}

void installAppStyle() { QApplication::setStyle(new AppStyle); }

}  // namespace vk
