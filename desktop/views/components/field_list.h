// A column of label-and-value rows fed from a short list of lines (a panel's summary, its
// diagnostics, the owner's lines, the network's capabilities). Rows are kept by position: a
// refresh writes the lines into the rows already there, and rows beyond the lines are
// deleted, so a refresh of the same length costs no widgets and a row stays the same widget
// for as long as there is a line in its place. The list shows only while it has lines, and
// only inside a parent: on its own it would open as a window. GUI thread only.
#ifndef DESKTOP_VIEWS_COMPONENTS_FIELD_LIST_H_
#define DESKTOP_VIEWS_COMPONENTS_FIELD_LIST_H_

#include <QString>
#include <QWidget>
#include <string>
#include <vector>

#include "desktop/core/field_line.h"
#include "desktop/views/components/label_column.h"

class QVBoxLayout;

namespace vk {

class Field;
class FieldText;
class Pasteboard;
class TextLabel;

class FieldList : public QWidget, public LabelColumnMember {
  Q_OBJECT

 public:
  // `labelPoints` is the label column's width on the design's scale, one column for all the
  // rows (as wide as the widest word of any label needs); `spacing` the room between rows.
  // The values are proportional `FieldText`s.
  explicit FieldList(int labelPoints, int spacing = 10, QWidget* parent = nullptr);
  // The values are the outside text of `SelectableText`s, which wrap inside long runs (an
  // endpoint) and copy to `pasteboard`, which outlives the list.
  FieldList(Pasteboard& pasteboard, int labelPoints, int spacing = 10, QWidget* parent = nullptr);

  void setLines(const std::vector<FieldLine>& lines);

  // The rows shown now.
  int count() const { return static_cast<int>(m_shown); }
  QStringList labels() const;
  // The value of the shown row with this label, or null (also in a list of `SelectableText`s).
  FieldText* value(const QString& label) const;
  // The rows shown now, top to bottom.
  std::vector<Field*> fields() const;

  // The column its rows need: the design's width, or the widest any row needs.
  int ownLabelWidth() const override;
  // A column shared with other cards' rows: at least `width`.
  void setLabelWidthFloor(int width) override;

 protected:
  bool event(QEvent* event) override;

 private:
  struct Row {
    Field* field;
    TextLabel* value;
  };

  Row addRow();
  // Shown while it has lines, once it has a parent.
  void showIfFilled();
  // One label column for all the rows (and, in a column shared beyond the list, theirs).
  void alignLabels();
  void applyFloor();

  int m_labelPoints;
  Pasteboard* m_pasteboard = nullptr;
  QVBoxLayout* m_layout;
  std::vector<Row> m_rows;
  std::size_t m_shown = 0;
  int m_labelWidthFloor = 0;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_COMPONENTS_FIELD_LIST_H_
