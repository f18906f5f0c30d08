// A column of label-and-value rows fed from a list of lines (a panel's summary, its
// diagnostics, the owner's lines). Rows are kept while the labels stay the same and only
// their values change, so a refresh keeps a selection and costs no widgets; rows are made
// again only when the set of labels changes. GUI thread only.
#ifndef DESKTOP_VIEWS_FIELD_LIST_H_
#define DESKTOP_VIEWS_FIELD_LIST_H_

#include <QString>
#include <QWidget>
#include <string>
#include <vector>

#include "desktop/core/contribution_panel.h"

class QVBoxLayout;

namespace vk {

class Field;
class FieldText;

class FieldList : public QWidget {
  Q_OBJECT

 public:
  // `labelWidth` is the label column's width; `spacing` the room between rows.
  explicit FieldList(int labelWidth, int spacing = 10, QWidget* parent = nullptr);

  void setLines(const std::vector<ContributionPanel::Line>& lines);

  int count() const { return static_cast<int>(m_rows.size()); }
  QStringList labels() const;
  // The value of the row with this label, or null.
  FieldText* value(const QString& label) const;

 private:
  struct Row {
    QString label;
    Field* field;
    FieldText* value;
  };

  int m_labelWidth;
  QVBoxLayout* m_layout;
  std::vector<Row> m_rows;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_FIELD_LIST_H_
