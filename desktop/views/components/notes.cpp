/*
 * Note is a wrapping callout label whose colour follows the palette's secondary label colour.
 * Attention puts a square warning icon beside a wrapping callout label, and recolours the text and
 * redraws the icon in the attention colour on each palette change.
 */
#include "desktop/views/components/notes.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "desktop/views/components/colors.h"
#include "desktop/views/components/symbols.h"
#include "desktop/views/components/typography.h"

namespace vk {

Note::Note(const QString& text, QWidget* parent) : TextLabel(text, Layout::wrap, parent) {
  setFont(textFont(TextStyle::callout));
  followForeground(this, secondaryLabelColor);
}

Attention::Attention(const QString& text, QWidget* parent)
    : QWidget(parent), m_label(new TextLabel(text, TextLabel::Layout::wrap, this)) {
  m_label->setFont(textFont(TextStyle::callout));
  auto* icon = new QLabel(this);
  icon->setTextFormat(Qt::PlainText);
  const QFontMetrics metrics(m_label->font());
  // The icon's side is one line of the label's font, and AlignTop keeps it beside the first line
  // when the text wraps.
  const int size = metrics.height();
  icon->setFixedSize(size, size);
  followPalette(this, [this, icon, size](const QPalette& palette) {
    const QColor orange = attentionColor(palette);
    setForeground(m_label, orange);
    icon->setPixmap(symbolPixmap(Symbol::exclamationCircle, orange, size, devicePixelRatioF()));
  });
  icon->setAccessibleName(QStringLiteral("Warning"));

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  row->addWidget(icon, 0, Qt::AlignTop);
  row->addWidget(m_label, 1);
}

void Attention::setText(const QString& text) { m_label->setValue(text); }

QString Attention::text() const { return m_label->value(); }

}  // namespace vk
