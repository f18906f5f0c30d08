// The one scrolling container of every tab: its content one under the other, 14 apart,
// padded 12, as wide as the window and anchored at the top left, scrolling only when it is
// taller than the window. GUI thread only.
#ifndef DESKTOP_VIEWS_COMPONENTS_PAGE_H_
#define DESKTOP_VIEWS_COMPONENTS_PAGE_H_

#include <QScrollArea>

class QVBoxLayout;

namespace vk {

class Page : public QScrollArea {
  Q_OBJECT

 public:
  explicit Page(QWidget* parent = nullptr);

  // Adds below what is there.
  void addWidget(QWidget* widget);
  QVBoxLayout* contentLayout() const { return m_layout; }

 private:
  QVBoxLayout* m_layout;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_COMPONENTS_PAGE_H_
