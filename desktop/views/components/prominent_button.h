// The filled accent-coloured button of a screen's main action ("Join Velmo Korvex", "Bind
// this computer to my Velmo ID", "Confirm binding"), in the regular or the large size, and
// the one height every push button of the app keeps beside it. Its colours are worked out from
// the palette it stands on, again at every change, so its label reads on light and dark themes.
// GUI thread only.
#ifndef DESKTOP_VIEWS_COMPONENTS_PROMINENT_BUTTON_H_
#define DESKTOP_VIEWS_COMPONENTS_PROMINENT_BUTTON_H_

#include <QFont>
#include <QPushButton>
#include <QString>

namespace vk {

// The height of a push button of one line of `font`, as the application's style makes a
// standard one: a main action beside Cancel, and the large one beside a regular one, stand
// equally tall.
int pushButtonHeight(const QFont& font);

class ProminentButton : public QPushButton {
  Q_OBJECT

 public:
  // A large button has more room beside its label; its height is every push button's.
  enum class Size { regular, large };

  explicit ProminentButton(const QString& text, Size size = Size::regular,
                           QWidget* parent = nullptr);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void restyle(const QPalette& palette);
  void fitHeight();

  Size m_size;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_COMPONENTS_PROMINENT_BUTTON_H_
