// The filled accent-coloured button of a screen's main action ("Join Velmo Korvex", "Bind
// this computer to my Velmo ID", "Confirm binding"), in the regular or the large size. Its
// colours come from the palette, so dark themes read as well as light ones. GUI thread only.
#ifndef DESKTOP_VIEWS_COMPONENTS_PROMINENT_BUTTON_H_
#define DESKTOP_VIEWS_COMPONENTS_PROMINENT_BUTTON_H_

#include <QPushButton>
#include <QString>

namespace vk {

class ProminentButton : public QPushButton {
  Q_OBJECT

 public:
  enum class Size { regular, large };

  explicit ProminentButton(const QString& text, Size size = Size::regular,
                           QWidget* parent = nullptr);

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void restyle();

  Size m_size;
  bool m_restyling = false;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_COMPONENTS_PROMINENT_BUTTON_H_
