#include "desktop/views/components/card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "desktop/views/components/capsule.h"
#include "desktop/views/components/colors.h"
#include "desktop/views/components/text_label.h"
#include "desktop/views/components/typography.h"

namespace vk {
namespace {

constexpr int kPadding = 14;
constexpr int kSpacing = 10;
constexpr qreal kRadius = 10;
constexpr qreal kBorderOpacity = 0.7;

}  // namespace

Card::Card(std::optional<QString> title, std::optional<Symbol> symbol, QWidget* parent)
    : QFrame(parent), m_layout(new QVBoxLayout(this)) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  m_layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  m_layout->setSpacing(kSpacing);
  if (!title) return;

  auto* header = new QHBoxLayout;
  header->setSpacing(6);
  header->setContentsMargins(0, 0, 0, 0);
  QFont caption = textFont(TextStyle::caption, QFont::DemiBold);
  if (symbol) {
    auto* icon = new QLabel(this);
    icon->setTextFormat(Qt::PlainText);
    const int size = QFontMetrics(caption).height();
    followPalette(icon, [icon, size, symbol = *symbol](const QPalette& palette) {
      icon->setPixmap(
          symbolPixmap(symbol, secondaryLabelColor(palette), size, icon->devicePixelRatioF()));
    });
    icon->setFixedSize(size, size);
    icon->setAccessibleName(QString());
    header->addWidget(icon, 0, Qt::AlignVCenter);
  }
  caption.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
  auto* label = new TextLabel(title->toUpper(), TextLabel::Layout::wrap, this);
  label->setFont(caption);
  followForeground(label, secondaryLabelColor);
  // The heading reads as the words, not shouted letter by letter.
  label->setAccessibleName(*title);
  m_title = label;
  header->addWidget(label, 1, Qt::AlignVCenter);
  // The header is as tall with a note as without, so cards side by side keep their content
  // level whichever of them has one.
  header->addStrut(Pill::height());
  m_header = header;
  m_layout->addLayout(header);
  setAccessibleName(*title);
}

void Card::addWidget(QWidget* widget) { m_layout->addWidget(widget); }

void Card::setNote(const QString& text, Tone tone) {
  if (!m_header) return;
  if (!m_note) {
    // Made at its first use: most cards never show one.
    if (text.isEmpty()) return;
    m_note = new Pill(text, tone, this);
    m_header->addWidget(m_note, 0, Qt::AlignVCenter);
  }
  m_note->setPill(text, tone);
  m_note->setVisible(!text.isEmpty());
  setAccessibleDescription(text);
}

void Card::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The line is drawn inside the panel's edge, so its full width shows.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath path;
  path.addRoundedRect(box, kRadius, kRadius);
  painter.fillPath(path, controlBackgroundColor(palette()));
  QColor line = separatorColor(palette());
  line.setAlphaF(static_cast<float>(line.alphaF() * kBorderOpacity));
  painter.setPen(QPen(line, 1));
  painter.drawPath(path);
}

}  // namespace vk
