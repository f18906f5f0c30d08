// The app's widget style: the desktop's own style with room around the labels of push
// buttons, whose stock padding leaves a button's words touching its frame. Installed once
// on the application before any window is made. GUI thread only.
#ifndef DESKTOP_VIEWS_COMPONENTS_APP_STYLE_H_
#define DESKTOP_VIEWS_COMPONENTS_APP_STYLE_H_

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
};

// Makes AppStyle the application's style (the application owns it).
void installAppStyle();

}  // namespace vk

#endif  // DESKTOP_VIEWS_COMPONENTS_APP_STYLE_H_
