// A coloured status headline: a tone dot and a semibold title-3 text that wraps, with an
// optional detail under it in body text (a long failure text, a path) that wraps and can be
// selected; the dot's meaning is given in words to assistive technology. Updated in place
// from the model's refreshes. GUI thread only.
#ifndef DESKTOP_VIEWS_COMPONENTS_STATUS_LINE_H_
#define DESKTOP_VIEWS_COMPONENTS_STATUS_LINE_H_

#include <QString>
#include <QWidget>

class QVBoxLayout;

#include "desktop/core/tone.h"
#include "desktop/views/components/labelled_value.h"

namespace vk {

class TextLabel;

// The 9-point dot in a tone's colour, on the design's scale (it grows with the text).
class ToneDot : public QWidget {
  Q_OBJECT

 public:
  explicit ToneDot(QWidget* parent = nullptr);
  // `headline` is what the dot stands beside, for the words it is heard as.
  void setTone(Tone tone, const QString& headline);
  Tone tone() const { return m_tone; }
  // The dot's diameter beside text in `font`.
  static int diameter(const QFont& font);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Tone m_tone = Tone::working;
};

class StatusLine : public QWidget, public LabelledValue {
  Q_OBJECT

 public:
  explicit StatusLine(QWidget* parent = nullptr);
  StatusLine(const QString& text, Tone tone, QWidget* parent = nullptr);

  // An empty `detail` hides it.
  void setStatus(const QString& text, Tone tone, const QString& detail = QString());
  QString text() const;
  TextLabel* detail() const { return m_detail; }
  Tone tone() const { return m_dot->tone(); }
  TextLabel* label() const { return m_label; }
  ToneDot* dot() const { return m_dot; }
  void setAccessibleLabel(const QString& label) override;
  int firstBaseline() const override;

 protected:
  bool event(QEvent* event) override;

 private:
  void updateAccessibility();
  // The dot's size and place follow the headline's font.
  void placeDot();

  ToneDot* m_dot;
  TextLabel* m_label;
  TextLabel* m_detail;
  QVBoxLayout* m_dotColumn;
  QString m_accessibleLabel;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_COMPONENTS_STATUS_LINE_H_
