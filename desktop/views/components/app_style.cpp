/*
 * Supplies the colours and drawing for the app's proxy style. A linear mix of two colours
 * underlies the scroll handle and outline colours. Each AppStyle override hands the cases it does
 * not handle back to QProxyStyle. Check box indicators, dark-palette entry frames and scroll bar
 * handles are painted here, while push button widths and indicator metrics are adjusted from the
 * stock values.
 */
#include "desktop/views/components/app_style.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QStyleOptionSlider>
#include <QTextEdit>

#include "desktop/views/components/colors.h"
#include "desktop/views/components/typography.h"

namespace vk {
namespace {

// Moves each channel the given share of the way from one colour to the other: 0 gives from, 1
// gives to. With a white window and black text, 0.6 gives a grey of 0.4. Alpha is not mixed, so
// the result is opaque.
QColor mixed(const QColor& from, const QColor& to, double share) {
  return QColor::fromRgbF(static_cast<float>(from.redF() + (to.redF() - from.redF()) * share),
                          static_cast<float>(from.greenF() + (to.greenF() - from.greenF()) * share),
                          static_cast<float>(from.blueF() + (to.blueF() - from.blueF()) * share));
}

}  // namespace

QColor scrollHandleColor(const QPalette& palette, bool active) {
  // The hovered or dragged handle sits 72% of the way toward the text and the idle one 60%, so it
  // darkens on a light window and lightens on a dark one.
  return mixed(palette.color(QPalette::Window), palette.color(QPalette::WindowText),
               active ? 0.72 : 0.6);
}

QColor controlOutlineColor(const QPalette& palette) {
  // The Active group is read, so the colour is the same whether or not the window is active.
  const QColor base = palette.color(QPalette::Active, QPalette::Base);
  const QColor window = palette.color(QPalette::Active, QPalette::Window);
  // Starts 45% of the way from the base toward the text, then hands readableColor the base and the
  // window as backgrounds and kGraphicContrast as the target.
  return readableColor(mixed(base, palette.color(QPalette::Active, QPalette::WindowText), 0.45),
                       {base, window}, kGraphicContrast);
}

QColor entryFrameColor(const QPalette& palette, bool focused) {
  // Unfocused entries share the check box outline; focused ones start from the highlight colour
  // instead.
  if (!focused) return controlOutlineColor(palette);
  return readableColor(palette.color(QPalette::Active, QPalette::Highlight),
                       {palette.color(QPalette::Active, QPalette::Base),
                        palette.color(QPalette::Active, QPalette::Window)},
                       kGraphicContrast);
}

AppStyle::AppStyle() : QProxyStyle(nullptr) {}

int AppStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                          const QWidget* widget) const {
  // Only indicator sizes and their label spacing are rescaled for the widget's font, or the
  // application font without a widget. The style's test expects a 13-pixel font to keep the stock
  // width and a 26-pixel one to double it.
  const int stock = QProxyStyle::pixelMetric(metric, option, widget);
  switch (metric) {
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
    case PM_CheckBoxLabelSpacing:
    case PM_RadioButtonLabelSpacing:
      // As large beside large text as the stock box is beside the design's.
      return designPixels(stock, widget ? widget->font() : QApplication::font());
    default:
      return stock;
  }
}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                             QPainter* painter, const QWidget* widget) const {
  // The stock frame of an entry is the window's colour a shade darker: on a light panel it
  // shows, a dark panel swallows it. A multi-line entry's frame is its scroll area's.
  const bool entry = element == PE_FrameLineEdit ||
                     (element == PE_Frame && (qobject_cast<const QPlainTextEdit*>(widget) ||
                                              qobject_cast<const QTextEdit*>(widget)));
  // Only dark palettes get the custom frame. A light palette falls through to the stock drawing,
  // which the style's test expects to match pixel for pixel.
  if (entry && isDark(option->palette)) {
    drawEntryFrame(element == PE_FrameLineEdit, option, painter);
    return;
  }
  // Every element but the check box indicator, light-palette entries included, is drawn by the
  // stock style.
  if (element != PE_IndicatorCheckBox) {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    return;
  }
  const QPalette& palette = option->palette;
  const bool on = option->state & State_On;
  const bool partly = option->state & State_NoChange;
  const ButtonColors accent = prominentColors(palette);
  // Inset by half a pixel so the one-pixel antialiased outline falls on pixel centres inside the
  // rect.
  const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
  // Corners round at 18% of the height but never under 2: a 15-pixel box gives 2.7.
  const qreal radius = std::max<qreal>(2, box.height() * 0.18);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  // What cannot be changed now shows faded, as the desktop shows it.
  if (!(option->state & State_Enabled)) painter->setOpacity(0.45);
  // Checked and partly checked boxes are filled and outlined with the accent; an empty one gets
  // the base fill and the contrast-kept outline.
  painter->setPen(QPen(on || partly ? accent.fill : controlOutlineColor(palette), 1));
  painter->setBrush(on || partly ? accent.fill : palette.color(QPalette::Base));
  painter->drawRoundedRect(box, radius, radius);
  const qreal w = box.width(), h = box.height();
  // The mark's stroke grows with the box and is at least 1.5 pixels: 12% of 20 gives 2.4.
  painter->setPen(QPen(accent.text, std::max<qreal>(1.5, h * 0.12), Qt::SolidLine, Qt::RoundCap,
                       Qt::RoundJoin));
  painter->setBrush(Qt::NoBrush);
  // The partly checked state wins over checked and draws a level dash across the middle 44% of the
  // width; checked draws a three-point tick.
  if (partly) {
    painter->drawLine(QPointF(box.left() + w * 0.28, box.center().y()),
                      QPointF(box.right() - w * 0.28, box.center().y()));
  } else if (on) {
    QPainterPath mark;
    mark.moveTo(box.left() + w * 0.24, box.top() + h * 0.52);
    mark.lineTo(box.left() + w * 0.42, box.top() + h * 0.70);
    mark.lineTo(box.left() + w * 0.76, box.top() + h * 0.31);
    painter->drawPath(mark);
  }
  painter->restore();
}

void AppStyle::drawEntryFrame(bool rounded, const QStyleOption* option, QPainter* painter) {
  // A disabled entry never gets the focused colour, even while it holds focus.
  const bool focused = (option->state & State_HasFocus) && (option->state & State_Enabled);
  painter->save();
  if (!(option->state & State_Enabled)) painter->setOpacity(0.45);
  painter->setPen(QPen(entryFrameColor(option->palette, focused), 1));
  painter->setBrush(Qt::NoBrush);
  // The shape the desktop gives each: one-line fields slightly rounded, multi-line ones square.
  if (rounded) {
    painter->setRenderHint(QPainter::Antialiasing);
    painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
  } else {
    // Shrunk by one at the right and bottom so the unantialiased outline stays inside the widget's
    // rect.
    painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
  }
  painter->restore();
}

QSize AppStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                 const QWidget* widget) const {
  QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
  // Only push buttons widen, by 2 × 6 = 12 pixels; their height and every other contents type keep
  // the stock size.
  if (type == CT_PushButton) result.rwidth() += 2 * kButtonPadding;
  return result;
}

void AppStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                  QPainter* painter, const QWidget* widget) const {
  const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
  // Anything but a scroll bar whose slider is to be drawn is left wholly to the stock style.
  if (control != CC_ScrollBar || bar == nullptr || !(bar->subControls & SC_ScrollBarSlider)) {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    return;
  }
  // The track and the arrows as the desktop draws them, the handle our own.
  QStyleOptionSlider track = *bar;
  // The stock style draws every requested part except the slider, which is painted over it below.
  track.subControls &= ~SC_ScrollBarSlider;
  QProxyStyle::drawComplexControl(control, &track, painter, widget);
  const QRect handle = subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget);
  // No handle is painted when it has no area or when the range is empty.
  if (handle.isEmpty() || bar->minimum == bar->maximum) return;
  // The slider must be the active part and be hovered or pressed, so hovering the track alone does
  // not darken the handle.
  const bool active = (bar->activeSubControls & SC_ScrollBarSlider) &&
                      (bar->state & (State_MouseOver | State_Sunken));
  const QRectF shape = QRectF(handle).adjusted(2, 2, -2, -2);
  // Half the shorter side gives round ends: a 15×60 handle inset by 2 becomes 11×56 with radius
  // 5.5.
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
