// A small indeterminate progress spinner, and the row of a spinner and a text that says
// something is under way ("Checking the binding request…", "Joining…"). The spinner turns
// only while it is shown, so a hidden row costs no timer. GUI thread only.
#ifndef DESKTOP_VIEWS_COMPONENTS_SPINNER_H_
#define DESKTOP_VIEWS_COMPONENTS_SPINNER_H_

#include <QString>
#include <QTimer>
#include <QWidget>

#include "desktop/views/components/typography.h"

namespace vk {

class Spinner : public QWidget {
  Q_OBJECT

 public:
  explicit Spinner(QWidget* parent = nullptr);
  QSize sizeHint() const override;
  bool isTurning() const { return m_timer.isActive(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QTimer m_timer;
  int m_step = 0;
};

class TextLabel;

class ProgressRow : public QWidget {
  Q_OBJECT

 public:
  ProgressRow(TextStyle style, int spacing, QWidget* parent = nullptr);
  void setText(const QString& text);
  QString text() const;
  TextLabel* label() const { return m_label; }
  Spinner* spinner() const { return m_spinner; }

 private:
  Spinner* m_spinner;
  TextLabel* m_label;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_COMPONENTS_SPINNER_H_
