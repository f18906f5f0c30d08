// The one scrolling container of every tab: its content one under the other, 14 apart,
// padded 12, as wide as the window and anchored at the top left, scrolling only when it is
// taller than the window; the label-and-value rows of all its cards may share one label
// column. GUI thread only.
#ifndef DESKTOP_VIEWS_COMPONENTS_PAGE_H_
#define DESKTOP_VIEWS_COMPONENTS_PAGE_H_

#include <QScrollArea>

class QVBoxLayout;

namespace vk {

class LabelColumn;

class Page : public QScrollArea {
  Q_OBJECT

 public:
  explicit Page(QWidget* parent = nullptr);

  // Adds below what is there.
  void addWidget(QWidget* widget);
  QVBoxLayout* contentLayout() const { return m_layout; }
  // Every row of the page's cards so far joins one label column, so all its values start at
  // one x (a tab calls it once it has built its cards).
  LabelColumn* shareLabelColumn();
  // Null until shared.
  LabelColumn* labelColumn() const { return m_column; }

 private:
  QVBoxLayout* m_layout;
  LabelColumn* m_column = nullptr;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_COMPONENTS_PAGE_H_
