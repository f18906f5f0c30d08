// A column of label-and-value rows from one column of an item model, drawn as `Field` rows
// are: the label dimmed in a column of its own, the value beside it wrapping (inside long
// runs too) and shown up to the display bound. For a list whose length comes from outside
// (the diagnostics line of every peer the node checks): the rows are items of one view, not
// widgets. Ctrl+C and the context menu's "Copy" give the keyboard's row's value whole; each
// row is heard as "<label>: <value>". GUI thread only.
#ifndef DESKTOP_VIEWS_COMPONENTS_LINE_LIST_H_
#define DESKTOP_VIEWS_COMPONENTS_LINE_LIST_H_

#include "desktop/views/components/label_column.h"
#include "desktop/views/components/row_list.h"

namespace vk {

class Pasteboard;

class LineList : public RowList, public LabelColumnMember {
  Q_OBJECT

 public:
  // The label is the items' `labelRole`, the value their display text; `labelPoints` is the
  // label column's width on the design's scale (designPixels), `gap` the room between rows.
  // `pasteboard` outlives the list.
  LineList(Pasteboard& pasteboard, int labelRole, int labelPoints, int gap,
           QWidget* parent = nullptr);

  // Copies the value of row `row`, whole.
  void copy(int row);

  // The label column: the design's width, or a shared column's when that is wider.
  int ownLabelWidth() const override;
  void setLabelWidthFloor(int width) override;
  int labelWidth() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  class Delegate;

  Pasteboard& m_pasteboard;
  Delegate* m_delegate;
  int m_ownLabelWidth;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_COMPONENTS_LINE_LIST_H_
