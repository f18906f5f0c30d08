// The small borderless "Copy" button of an identifier: caption text beside its symbol in the
// link colour (made readable on the palette's background, again at every change of palette),
// "Copied" with a checkmark for a moment after a press. `CopyableID` shows one; the Network tab's
// member list paints its rows' buttons from one, so every Copy looks the same. GUI thread only.
#ifndef DESKTOP_VIEWS_COMPONENTS_COPY_BUTTON_H_
#define DESKTOP_VIEWS_COMPONENTS_COPY_BUTTON_H_

#include <QToolButton>

class QStyleOptionToolButton;

namespace vk {

class CopyButton : public QToolButton {
  Q_OBJECT

 public:
  explicit CopyButton(QWidget* parent = nullptr);

  // "Copy" or, after a press, "Copied", with its symbol.
  void setCopied(bool copied);
  bool isCopied() const { return m_copied; }
  // What the button copies ("Node ID"): the visible text stays "Copy", but a screen reader
  // meeting several of them hears "Copy Node ID", "Copy Velmo ID", …
  void setSubject(const QString& subject);
  QString subject() const { return m_subject; }
  // How the style draws this button now (for painting its likeness elsewhere).
  void styleOption(QStyleOptionToolButton* option) const { initStyleOption(option); }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void nameForAccessibility();
  // Text and symbol in the palette's readable link colour.
  void recolor();

  bool m_copied = true;
  QString m_subject;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_COMPONENTS_COPY_BUTTON_H_
