// A label-and-value row (`Field`: the label dimmed in a column of a given width on the
// design's scale, which grows with the font and never cuts a word, then the value filling
// the rest) and the value text most rows show (`FieldText`: selectable;
// monospaced on one line shortened in the middle, monospaced and whole, wrapping at any
// character, or proportional and wrapping). The row names its value for assistive
// technology. GUI thread only.
#ifndef DESKTOP_VIEWS_COMPONENTS_FIELD_H_
#define DESKTOP_VIEWS_COMPONENTS_FIELD_H_

#include <QString>
#include <QWidget>

#include "desktop/views/components/label_column.h"
#include "desktop/views/components/text_label.h"

namespace vk {

class FieldText : public TextLabel {
  Q_OBJECT

 public:
  // How a monospaced value longer than its row is shown.
  enum class Mono {
    // On one line, shortened in the middle.
    line,
    // Whole, wrapping inside the value (a long id wraps at any character).
    whole,
  };

  FieldText(const QString& value, bool mono, QWidget* parent = nullptr);
  FieldText(const QString& value, Mono mono, QWidget* parent = nullptr);
  bool isMono() const { return m_mono; }

 private:
  bool m_mono;
};

class Field : public QWidget, public LabelColumnMember {
  Q_OBJECT

 public:
  // Takes ownership of `value`. A value that is a LabelledValue is told the label.
  // `labelPoints` is the label column's width on the design's scale (designPixels).
  Field(const QString& label, int labelPoints, QWidget* value, QWidget* parent = nullptr);

  QString label() const;
  // For rows reused for another item; the value's accessible name follows.
  void setLabel(const QString& label);
  QWidget* value() const { return m_value; }
  TextLabel* labelWidget() const { return m_label; }

  // The label column as this row alone needs it.
  int ownLabelWidth() const override;
  // A column shared with other rows: at least `width`, so their values line up.
  void setLabelWidthFloor(int width) override;
  // Takes up the application's font (the label's font and the column's width).
  void followApplicationFont();

 protected:
  bool event(QEvent* event) override;

 private:
  // Moves the label down to its value's first baseline.
  void alignBaselines();
  void updateLabelWidth();

  TextLabel* m_label;
  QWidget* m_value;
  int m_labelPoints;
  int m_labelWidthFloor = 0;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_COMPONENTS_FIELD_H_
