// A short column of plain texts, one line each and 3 apart, as the value of a row (how this
// copy is signed). Lines are written into the labels already there, by position; each one is
// heard with its row's label ("Application: Local developer build (not signed)"). GUI thread
// only.
#ifndef DESKTOP_VIEWS_COMPONENTS_TEXT_LINES_H_
#define DESKTOP_VIEWS_COMPONENTS_TEXT_LINES_H_

#include <QString>
#include <QStringList>
#include <QWidget>
#include <vector>

#include "desktop/views/components/labelled_value.h"

class QVBoxLayout;

namespace vk {

class TextLabel;

class TextLines : public QWidget, public LabelledValue {
  Q_OBJECT

 public:
  explicit TextLines(QWidget* parent = nullptr);

  void setLines(const QStringList& lines);
  QStringList lines() const { return m_lines; }
  // The labels that show a line now, top to bottom.
  std::vector<TextLabel*> labels() const;

  void setAccessibleLabel(const QString& label) override;
  int firstBaseline() const override;

 private:
  QVBoxLayout* m_layout;
  std::vector<TextLabel*> m_labels;
  QStringList m_lines;
  QString m_accessibleLabel;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_COMPONENTS_TEXT_LINES_H_
