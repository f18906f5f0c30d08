#include "desktop/views/components/row_list.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

namespace vk {

RowDelegate::RowDelegate(RowList& list) : QAbstractItemDelegate(&list), m_list(list) {}

QSize RowDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
  return {m_list.viewport()->width(), m_list.rowHeight(index.row())};
}

RowList::RowList(int gap, bool uniform, QWidget* parent) : QListView(parent), m_gap(gap) {
  setUniformItemSizes(uniform);
  setResizeMode(QListView::Adjust);
  setLayoutMode(QListView::SinglePass);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setAutoScroll(false);
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  // The card's panel shows through, as under the card's other rows.
  viewport()->setAutoFillBackground(false);
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void RowList::setRowDelegate(RowDelegate* delegate) {
  m_delegate = delegate;
  setItemDelegate(delegate);
  forgetAllHeights();
}

void RowList::setModel(QAbstractItemModel* model) {
  QListView::setModel(model);
  forgetAllHeights();
  if (!model) return;
  connect(model, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex& top, const QModelIndex& bottom) {
            // A row that keeps its height is only painted again; one that does not moves the
            // rows below it (the view keeps rows where they were laid out) and the page.
            if (!heightsChanged(top.row(), bottom.row())) return;
            scheduleDelayedItemsLayout();
            updateGeometry();
          });
  // The rows that stay keep their heights.
  connect(model, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int first, int last) {
            if (first <= static_cast<int>(m_heights.size())) {
              m_heights.insert(m_heights.begin() + first,
                               static_cast<std::size_t>(last - first + 1), -1);
            }
            m_totalWidth = -1;
            updateGeometry();
          });
  connect(model, &QAbstractItemModel::rowsRemoved, this,
          [this](const QModelIndex&, int first, int last) {
            if (last < static_cast<int>(m_heights.size())) {
              m_heights.erase(m_heights.begin() + first, m_heights.begin() + last + 1);
              m_heights.shrink_to_fit();
            }
            m_totalWidth = -1;
            updateGeometry();
          });
  connect(model, &QAbstractItemModel::modelReset, this, [this] { forgetAllHeights(); });
  connect(model, &QAbstractItemModel::layoutChanged, this, [this] { forgetAllHeights(); });
}

int RowList::heightAt(int row, int viewportWidth) const {
  if (!m_delegate || !model()) return 0;
  const int rows = model()->rowCount(rootIndex());
  if (row < 0 || row >= rows) return 0;
  if (viewportWidth != m_heightsWidth || static_cast<int>(m_heights.size()) != rows) {
    m_heights.assign(static_cast<std::size_t>(rows), -1);
    m_heightsWidth = viewportWidth;
  }
  int& height = m_heights[static_cast<std::size_t>(row)];
  if (height < 0) {
    height = m_delegate->rowHeight(model()->index(row, modelColumn(), rootIndex()), viewportWidth);
  }
  return height;
}

int RowList::rowHeight(int row) const {
  // A uniform list is as the delegate draws its first row.
  return heightAt(uniformItemSizes() ? 0 : row, viewport()->width());
}

int RowList::heightForWidth(int width) const {
  if (width == m_totalWidth) return m_total;
  const QMargins frame = contentsMargins();
  const int inner = std::max(0, width - frame.left() - frame.right());
  const int rows = model() ? model()->rowCount(rootIndex()) : 0;
  int total = 0;
  if (rows > 0 && uniformItemSizes()) {
    total = rows * heightAt(0, inner);
  } else {
    for (int row = 0; row < rows; ++row) total += heightAt(row, inner);
  }
  m_totalWidth = width;
  m_total = rows > 0 ? total - m_gap + frame.top() + frame.bottom() : 0;
  return m_total;
}

QSize RowList::sizeHint() const {
  const int width = std::max(this->width(), minimumSizeHint().width());
  return {width, heightForWidth(width)};
}

QSize RowList::minimumSizeHint() const {
  // The page's width decides: the rows wrap or shorten their texts to it.
  return {fontMetrics().averageCharWidth() * 12, 0};
}

void RowList::updateGeometries() {
  QListView::updateGeometries();
  // The list is as tall as its rows but for the gap below the last one: nothing to scroll.
  verticalScrollBar()->setRange(0, 0);
  horizontalScrollBar()->setRange(0, 0);
}

void RowList::wheelEvent(QWheelEvent* event) {
  // The page scrolls.
  event->ignore();
}

void RowList::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QListView::currentChanged(current, previous);
  if (!hasFocus() || !current.isValid()) return;
  // The keyboard moved to a row the page may not show: the page brings it in.
  for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
    auto* page = qobject_cast<QScrollArea*>(up);
    if (!page || !page->widget()) continue;
    const QRect row = visualRect(current);
    const QPoint centre = viewport()->mapTo(page->widget(), row.center());
    page->ensureVisible(centre.x(), centre.y(), 0, row.height() / 2 + m_gap);
    break;
  }
}

bool RowList::heightsChanged(int first, int last) {
  if (m_heightsWidth < 0) return true;
  if (uniformItemSizes()) {
    if (first > 0) return false;
    last = 0;
  }
  bool changed = false;
  const int rows = static_cast<int>(m_heights.size());
  for (int row = std::max(0, first); row <= last && row < rows; ++row) {
    int& height = m_heights[static_cast<std::size_t>(row)];
    const int before = height;
    height = -1;
    changed = heightAt(row, m_heightsWidth) != before || changed;
  }
  if (changed) m_totalWidth = -1;
  return changed;
}

void RowList::forgetAllHeights() {
  m_heights.clear();
  m_heightsWidth = -1;
  m_totalWidth = -1;
  updateGeometry();
}

}  // namespace vk
