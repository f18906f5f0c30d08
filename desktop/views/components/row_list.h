// A list of rows from an item model, laid out whole inside the page that holds it: as tall as
// its rows and never scrolling itself (the page scrolls), so it reads as the rows of a card.
// Being one of Qt's item views, it paints only the rows on the screen, makes no widget per
// row and gives every row to the keyboard and to assistive technology as a list item, so a
// list of thousands costs what changed and what shows, not what it holds. A `RowDelegate`
// draws the rows and says how tall each is at a width. GUI thread only.
#ifndef DESKTOP_VIEWS_COMPONENTS_ROW_LIST_H_
#define DESKTOP_VIEWS_COMPONENTS_ROW_LIST_H_

#include <QAbstractItemDelegate>
#include <QListView>
#include <vector>

namespace vk {

class RowList;

class RowDelegate : public QAbstractItemDelegate {
  Q_OBJECT

 public:
  // `list` shows the rows and outlives the delegate (it is the delegate's parent).
  explicit RowDelegate(RowList& list);

  // The row's height at this width, the room to the next row included.
  virtual int rowHeight(const QModelIndex& index, int width) const = 0;
  // The height the list keeps for the row at its width now.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 protected:
  RowList& list() const { return m_list; }

 private:
  RowList& m_list;
};

class RowList : public QListView {
  Q_OBJECT

 public:
  // `gap`: the room between two rows, which the delegate's heights include; the list ends
  // at its last row's text, without it. `uniform`: every row has the first row's height.
  RowList(int gap, bool uniform, QWidget* parent = nullptr);

  // Takes ownership of `delegate` (made with this list).
  void setRowDelegate(RowDelegate* delegate);
  void setModel(QAbstractItemModel* model) override;

  // The height of row `row` at the viewport's width now, as the delegate gave it.
  int rowHeight(int row) const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  // The rows of the current layout at this width (the frame left out), heights cached.
  int heightAt(int row, int viewportWidth) const;
  void updateGeometries() override;
  void wheelEvent(QWheelEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
  // After the delegate's layout changed: every row's height is worked out again.
  void forgetAllHeights();

 private:
  // Works the heights of these rows out again; whether one of them changed.
  bool heightsChanged(int first, int last);

  int m_gap;
  RowDelegate* m_delegate = nullptr;
  // Row heights at m_heightsWidth; -1 where not worked out yet.
  mutable std::vector<int> m_heights;
  mutable int m_heightsWidth = -1;
  mutable int m_totalWidth = -1;
  mutable int m_total = 0;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_COMPONENTS_ROW_LIST_H_
