// Two kinds of short explanatory text under a screen's panels: `Note` (dimmed, callout size)
// and `Attention` (orange, with a warning symbol). Both wrap. GUI thread only.
#ifndef DESKTOP_VIEWS_COMPONENTS_NOTES_H_
#define DESKTOP_VIEWS_COMPONENTS_NOTES_H_

#include <QString>
#include <QWidget>

#include "desktop/views/components/text_label.h"

namespace vk {

class Note : public TextLabel {
  Q_OBJECT

 public:
  explicit Note(const QString& text, QWidget* parent = nullptr);
};

class Attention : public QWidget {
  Q_OBJECT

 public:
  explicit Attention(const QString& text, QWidget* parent = nullptr);
  void setText(const QString& text);
  QString text() const;
  TextLabel* label() const { return m_label; }

 private:
  TextLabel* m_label;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_COMPONENTS_NOTES_H_
