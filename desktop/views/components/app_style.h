// The app's widget style: the desktop's own style with room around the labels of push
// buttons, whose stock padding leaves a button's words touching its frame, scroll bar
// handles that stand out from their track in light and dark themes (the stock handle is
// near white on light grey), check boxes that grow with the text beside them and whose box
// stands out from the panel on every palette (the stock one vanishes on a dark panel), and
// text entries whose frame stands out on a dark panel too, in the accent's colour while they
// have the focus (light palettes keep the desktop's frame).
// Installed once on the application before any window is made. GUI thread only.
#ifndef DESKTOP_VIEWS_COMPONENTS_APP_STYLE_H_
#define DESKTOP_VIEWS_COMPONENTS_APP_STYLE_H_

#include <QColor>
#include <QPalette>
#include <QProxyStyle>

namespace vk {

class AppStyle : public QProxyStyle {
  Q_OBJECT

 public:
  // The padding added on each side of a push button's label.
  static constexpr int kButtonPadding = 6;

  // Over the application's default style.
  AppStyle();

  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                          QPainter* painter, const QWidget* widget) const override;
  int pixelMetric(PixelMetric metric, const QStyleOption* option,
                  const QWidget* widget) const override;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;

 private:
  static void drawEntryFrame(bool rounded, const QStyleOption* option, QPainter* painter);
};

// The outline of an unchecked check box on `palette`: it stands out from the panels and the
// window at the contrast a control must keep.
QColor controlOutlineColor(const QPalette& palette);
// The frame of a text entry on a dark `palette`: the check box's outline, or while the entry
// has the keyboard focus the accent, as far from the panels and the window.
QColor entryFrameColor(const QPalette& palette, bool focused);

// The colour of a scroll bar's handle on `palette`: midway between the window and its text,
// darker (lighter in a dark theme) while hovered or dragged.
QColor scrollHandleColor(const QPalette& palette, bool active);

// Makes AppStyle the application's style (the application owns it).
void installAppStyle();

}  // namespace vk

#endif  // DESKTOP_VIEWS_COMPONENTS_APP_STYLE_H_
