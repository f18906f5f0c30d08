/*
 * Shows short text on a rounded fill and cuts it with a trailing "…" once its laid-out width is
 * too small. setValue stores the whole value and its bounded form, and fit picks what the label
 * shows and whether a tooltip carries the whole value. resizeEvent marks the capsule as laid out
 * and fits again. Pill and Badge only choose the font and the colours, which followPalette
 * recomputes at each palette change.
 */
#include "desktop/views/components/capsule.h"

#include <QPainter>
#include <QPainterPath>

#include "desktop/views/components/text_label.h"
#include "desktop/views/components/view_text.h"

namespace vk {
namespace {

// These paddings are the contents margins, so sizeHint, minimumSizeHint and Pill::height all count
// them.
constexpr int kSidePadding = 8;
constexpr int kEndPadding = 3;

}  // namespace

Capsule::Capsule(TextStyle style, QFont::Weight weight, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setFont(textFont(style, weight));
  setContentsMargins(kSidePadding, kEndPadding, kSidePadding, kEndPadding);
  setAlignment(Qt::AlignCenter);
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
}

void Capsule::setValue(const QString& text) {
  // The early return needs a shown text, so a first empty value still reaches fit.
  if (text == m_value && !this->text().isEmpty()) return;
  m_value = text;
  m_bounded = boundedText(text);
  setAccessibleName(m_bounded);
  fit();
  updateGeometry();
}

QSize Capsule::sizeHint() const {
  const QMargins m = contentsMargins();
  return {fontMetrics().horizontalAdvance(m_bounded) + m.left() + m.right() + 1,
          fontMetrics().height() + m.top() + m.bottom()};
}

QSize Capsule::minimumSizeHint() const {
  const QMargins m = contentsMargins();
  // Example: "Production" gives "Prod…". The min below keeps a text shorter than that at its own
  // width.
  const int shortest = fontMetrics().horizontalAdvance(m_bounded.left(4) + QChar(0x2026));
  return {std::min(shortest, fontMetrics().horizontalAdvance(m_bounded)) + m.left() + m.right() + 1,
          fontMetrics().height() + m.top() + m.bottom()};
}

void Capsule::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  m_laidOut = true;
  fit();
}

void Capsule::fit() {
  // Until the layout gives it its width, the capsule asks for the whole text.
  const int room = contentsRect().width();
  // Once laid out, the text is elided only when its full width exceeds the room. For example, 80
  // px of text in 60 px of room keeps what fits there with "…".
  const QString shown = !m_laidOut || room >= fontMetrics().horizontalAdvance(m_bounded)
                            ? m_bounded
                            : fontMetrics().elidedText(m_bounded, Qt::ElideRight, room);
  if (shown != text()) setText(shown);
  // The tooltip holds the whole value whenever the shown text differs, whether it was elided here
  // or cut to the display bound. Otherwise the tooltip is cleared.
  const QString tip = shown != m_value ? plainToolTip(m_value) : QString();
  if (tip != toolTip()) setToolTip(tip);
}

void Capsule::setColors(const QColor& text, const QColor& fill) {
  m_text = text;
  m_fill = fill;
  setForeground(this, text);
  update();
}

void paintCapsule(QPainter& painter, const QRectF& box, const QColor& fill) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath capsule;
  capsule.addRoundedRect(box, box.height() / 2, box.height() / 2);
  painter.fillPath(capsule, fill);
  painter.restore();
}

void Capsule::paintEvent(QPaintEvent* event) {
  {
    // The block ends this painter before QLabel::paintEvent draws the text over the fill.
    QPainter painter(this);
    paintCapsule(painter, QRectF(rect()), m_fill);
  }
  QLabel::paintEvent(event);
}

Pill::Pill(const QString& text, Tone tone, QWidget* parent)
    : Capsule(TextStyle::caption, QFont::DemiBold, parent), m_tone(tone) {
  setValue(text);
  followPalette(this, [this](const QPalette& palette) { recolor(palette); });
  describe();
}

int Pill::height() {
  // This is the same height as sizeHint's, worked out without a pill existing.
  return QFontMetrics(textFont(TextStyle::caption, QFont::DemiBold)).height() + 2 * kEndPadding;
}

void Pill::setPill(const QString& text, Tone tone) {
  // This is read before setValue replaces value(). Colours are redone only for a new tone, and the
  // description for a new tone or a new text.
  const bool sameText = text == value();
  setValue(text);
  if (tone == m_tone && sameText) return;
  if (tone != m_tone) {
    m_tone = tone;
    recolor(surroundingPalette(this));
  }
  describe();
}

void Pill::recolor(const QPalette& palette) {
  setColors(toneColor(m_tone, palette), toneFill(m_tone, palette));
}

void Pill::describe() {
  const QString description = toneDescription(m_tone, value());
  if (accessibleDescription() != description) setAccessibleDescription(description);
}

Badge::Badge(const QString& text, NamedColor color, QWidget* parent)
    : Capsule(TextStyle::caption2, QFont::Bold, parent) {
  setValue(text);
  followPalette(this, [this, color](const QPalette& palette) {
    const CapsuleColors colors = badgeColors(color, palette);
    setColors(colors.text, colors.fill);
  });
}

}  // namespace vk
