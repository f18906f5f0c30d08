/*
 * Each row is measured and painted by a private delegate that sets the model's label role and
 * display text side by side, both word-wrapped in the body font. The delegate holds the current
 * label column width. The list keeps its own design width apart, so a shared column can widen the
 * label column and later let it narrow back. Copy, from the keyboard or the context menu, writes
 * the whole display text of one row to the pasteboard.
 */
#include "desktop/views/components/line_list.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>

#include "desktop/platform/pasteboard.h"
#include "desktop/views/components/colors.h"
#include "desktop/views/components/text_label.h"
#include "desktop/views/components/typography.h"

namespace vk {
namespace {

// Between the label column and the value, as in a `Field`.
constexpr int kColumnSpacing = 12;
// The height of the box text is measured in (1 << 24 = 16,777,216 px), so boundingRect never cuts
// wrapped text short.
constexpr int kUnbounded = 1 << 24;

}  // namespace

class LineList::Delegate : public RowDelegate {
 public:
  Delegate(RowList& list, int labelRole, int labelPoints, int gap)
      : RowDelegate(list),
        m_labelRole(labelRole),
        m_labelWidth(designPixels(labelPoints, textFont(TextStyle::body))),
        m_gap(gap),
        m_font(textFont(TextStyle::body)) {}

  int labelWidth() const { return m_labelWidth; }
  void setLabelWidth(int width) { m_labelWidth = width; }

  // The result is the tallest of the wrapped label, the wrapped value and one line of the font,
  // plus the gap. The one-line floor keeps a row with empty texts one line tall. The widths and
  // flags match paint, so the drawn text fits the measured height.
  int rowHeight(const QModelIndex& index, int width) const override {
    const QFontMetrics metrics(m_font);
    const QRect label =
        metrics.boundingRect(QRect(0, 0, m_labelWidth, kUnbounded), kFlags, labelOf(index));
    const QRect value =
        metrics.boundingRect(QRect(0, 0, valueWidth(width), kUnbounded), kFlags, valueOf(index));
    return std::max({label.height(), value.height(), metrics.height()}) + m_gap;
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    painter->save();
    painter->setFont(m_font);
    const QRect row = option.rect;
    painter->setPen(secondaryLabelColor(option.palette));
    painter->drawText(QRect(row.left(), row.top(), m_labelWidth, row.height()), kFlags,
                      labelOf(index));
    painter->setPen(option.palette.color(QPalette::WindowText));
    painter->drawText(QRect(row.left() + m_labelWidth + kColumnSpacing, row.top(),
                            valueWidth(row.width()), row.height()),
                      kFlags, valueOf(index));
    // The frame is drawn only when the item is focused and the list itself holds focus. It leaves
    // out the gap: a 40 px row with an 8 px gap gets a 32 px frame.
    if ((option.state & QStyle::State_HasFocus) && list().hasFocus()) {
      QStyleOptionFocusRect focus;
      // Copies the base option's state, palette and rect into the focus option.
      focus.QStyleOption::operator=(option);
      focus.rect = row.adjusted(0, 0, 0, -m_gap);
      list().style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, &list());
    }
    painter->restore();
  }

 private:
  // The same flags are used for measuring and painting, so their heights agree.
  static constexpr int kFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

  // For example, a 300 px row with a 100 px label column gives 300 - 100 - 12 = 188. The floor of
  // 1 keeps a narrow row from passing a zero or negative width to boundingRect.
  int valueWidth(int rowWidth) const {
    return std::max(1, rowWidth - m_labelWidth - kColumnSpacing);
  }
  QString labelOf(const QModelIndex& index) const {
    return withBreakOpportunities(boundedText(index.data(m_labelRole).toString()));
  }
  static QString valueOf(const QModelIndex& index) {
    return withBreakOpportunities(boundedText(index.data(Qt::DisplayRole).toString()));
  }

  int m_labelRole;
  int m_labelWidth;
  int m_gap;
  QFont m_font;
};

// m_ownLabelWidth is read from the delegate once it is built, so it holds the design width in
// pixels that setLabelWidthFloor falls back to.
LineList::LineList(Pasteboard& pasteboard, int labelRole, int labelPoints, int gap, QWidget* parent)
    : RowList(gap, /*uniform=*/false, parent),
      m_pasteboard(pasteboard),
      m_delegate(new Delegate(*this, labelRole, labelPoints, gap)),
      m_ownLabelWidth(m_delegate->labelWidth()) {
  setRowDelegate(m_delegate);
}

int LineList::ownLabelWidth() const { return m_ownLabelWidth; }

int LineList::labelWidth() const { return m_delegate->labelWidth(); }

// The column is never narrower than the list's own width. With an own width of 90, a floor of 120
// gives 120, and a later floor of 60 gives 90 again. An unchanged width returns early and skips
// the relayout.
void LineList::setLabelWidthFloor(int width) {
  const int column = std::max(m_ownLabelWidth, width);
  if (column == m_delegate->labelWidth()) return;
  m_delegate->setLabelWidth(column);
  forgetAllHeights();
  scheduleDelayedItemsLayout();
  viewport()->update();
}

// The value copied is the model's display text, not the bounded, break-marked text that paint
// draws.
void LineList::copy(int row) {
  if (!model() || row < 0 || row >= model()->rowCount(rootIndex())) return;
  const QString value = model()->index(row, modelColumn(), rootIndex()).data().toString();
  m_pasteboard.setText(value.toStdString());
}

void LineList::keyPressEvent(QKeyEvent* event) {
  // With no current row, Ctrl+C goes on to the base class.
  if (event->matches(QKeySequence::Copy) && currentIndex().isValid()) {
    copy(currentIndex().row());
    event->accept();
    return;
  }
  RowList::keyPressEvent(event);
}

void LineList::contextMenuEvent(QContextMenuEvent* event) {
  event->accept();
  // The event position is in widget coordinates, while indexAt expects viewport coordinates.
  const QModelIndex at = indexAt(viewport()->mapFrom(this, event->pos()));
  if (!at.isValid()) return;
  setCurrentIndex(at);
  // The menu runs its own event loop, in which a refresh may remove the row: it is asked for
  // again after.
  QPointer<LineList> self(this);
  const QPersistentModelIndex row(at);
  QMenu menu;
  QAction* copyAction = menu.addAction(QStringLiteral("Copy"));
  // The copy needs the Copy action chosen, the list still alive and the row still in the model.
  // row.row() follows the row if it moved while the menu was open.
  if (menu.exec(event->globalPos()) == copyAction && self && row.isValid()) copy(row.row());
}

}  // namespace vk
