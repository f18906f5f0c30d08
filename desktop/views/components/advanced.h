// A collapsible diagnostics section: a dimmed disclosure title and, while open, its content.
// The open state is the widget's own: it survives every refresh of the model and is lost
// only with the widget. GUI thread only.
#ifndef DESKTOP_VIEWS_COMPONENTS_ADVANCED_H_
#define DESKTOP_VIEWS_COMPONENTS_ADVANCED_H_

#include <QString>
#include <QWidget>

class QToolButton;
class QVBoxLayout;

namespace vk {

class Advanced : public QWidget {
  Q_OBJECT

 public:
  // `startOpen`: the state until the person first opens or closes it.
  explicit Advanced(const QString& title, bool startOpen = false, QWidget* parent = nullptr);

  void addWidget(QWidget* widget);
  QVBoxLayout* contentLayout() const { return m_layout; }
  bool isOpen() const { return m_open; }
  // As the disclosure control does.
  void setOpen(bool open);
  QToolButton* toggle() const { return m_toggle; }
  QWidget* content() const { return m_content; }

 Q_SIGNALS:
  void openChanged(bool open);

 private:
  void reflect(bool open);
  // The disclosure symbol for the open state, in the title's colour.
  void showChevron();

  QToolButton* m_toggle;
  QWidget* m_content;
  QVBoxLayout* m_layout;
  bool m_open = false;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_COMPONENTS_ADVANCED_H_
