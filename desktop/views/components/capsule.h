// Small coloured capsule labels: `Pill` (a tone's text on the tone's fill, caption semibold)
// and `Badge` (a named colour's text on that colour at 0.18, caption 2 bold), as the screens
// and the window header use them. Where the row is too narrow a capsule shortens its text
// with "…" rather than push its neighbours out; a value from outside is shown and named up
// to the display bound (text_label.h). GUI thread only.
#ifndef DESKTOP_VIEWS_COMPONENTS_CAPSULE_H_
#define DESKTOP_VIEWS_COMPONENTS_CAPSULE_H_

#include <QColor>
#include <QLabel>
#include <QRectF>
#include <QString>

#include "desktop/core/tone.h"
#include "desktop/views/components/colors.h"
#include "desktop/views/components/typography.h"

class QPainter;

namespace vk {

// The capsule's fill: a rounded rectangle with fully rounded ends.
void paintCapsule(QPainter& painter, const QRectF& box, const QColor& fill);

class Capsule : public QLabel {
  Q_OBJECT

 public:
  Capsule(TextStyle style, QFont::Weight weight, QWidget* parent = nullptr);
  void setValue(const QString& text);
  // The whole text, also while it is shown shortened.
  QString value() const { return m_value; }
  bool isShortened() const { return text() != m_value; }
  QColor fill() const { return m_fill; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  QColor textColor() const { return m_text; }

 protected:
  void setColors(const QColor& text, const QColor& fill);
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fit();

  QString m_value;
  // What is shown of it, at most the display bound.
  QString m_bounded;
  bool m_laidOut = false;
  QColor m_text;
  QColor m_fill;
};

class Pill : public Capsule {
  Q_OBJECT

 public:
  Pill(const QString& text, Tone tone, QWidget* parent = nullptr);
  void setPill(const QString& text, Tone tone);
  // How tall a pill is in the application's font, for a row that keeps its place.
  static int height();
  Tone tone() const { return m_tone; }

 private:
  void recolor(const QPalette& palette);
  // The tone in words, for what this text means.
  void describe();

  Tone m_tone;
};

class Badge : public Capsule {
  Q_OBJECT

 public:
  Badge(const QString& text, NamedColor color, QWidget* parent = nullptr);
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_COMPONENTS_CAPSULE_H_
