#include "desktop/views/components/status_line.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "desktop/views/components/colors.h"
#include "desktop/views/components/text_label.h"
#include "desktop/views/components/typography.h"

namespace vk {
namespace {

constexpr int kDot = 9;

}  // namespace

ToneDot::ToneDot(QWidget* parent) : QWidget(parent) {
  setFixedSize(kDot, kDot);
  setAccessibleName(QStringLiteral("Status: ") + toneWords(m_tone));
}

void ToneDot::setTone(Tone tone) {
  if (tone == m_tone) return;
  m_tone = tone;
  setAccessibleName(QStringLiteral("Status: ") + toneWords(m_tone));
  update();
}

void ToneDot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(toneColor(m_tone, palette()));
  painter.drawEllipse(QRectF(0, 0, kDot, kDot));
}

StatusLine::StatusLine(QWidget* parent) : StatusLine(QString(), Tone::working, parent) {}

StatusLine::StatusLine(const QString& text, Tone tone, QWidget* parent)
    : QWidget(parent),
      m_dot(new ToneDot(this)),
      m_label(new TextLabel(text, TextLabel::Layout::wrap, this)),
      m_detail(new TextLabel(TextLabel::Layout::selectable, this)) {
  m_label->setFont(textFont(TextStyle::title3, QFont::DemiBold));
  m_detail->setFont(textFont(TextStyle::body));
  m_detail->setVisible(false);
  m_dot->setTone(tone);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  // The dot sits on the first line: its bottom edge 1 below the text's baseline.
  auto* dotColumn = new QVBoxLayout;
  dotColumn->setContentsMargins(0, std::max(0, m_label->fontMetrics().ascent() + 1 - kDot), 0, 0);
  dotColumn->addWidget(m_dot);
  dotColumn->addStretch(1);
  row->addLayout(dotColumn);
  auto* texts = new QVBoxLayout;
  texts->setContentsMargins(0, 0, 0, 0);
  texts->setSpacing(4);
  texts->addWidget(m_label);
  texts->addWidget(m_detail);
  row->addLayout(texts, 1);
  updateAccessibility();
}

void StatusLine::setStatus(const QString& text, Tone tone, const QString& detail) {
  m_label->setValue(text);
  m_detail->setValue(detail);
  m_detail->setVisible(!detail.isEmpty());
  m_dot->setTone(tone);
  updateAccessibility();
}

QString StatusLine::text() const { return m_label->value(); }

void StatusLine::setAccessibleLabel(const QString& label) {
  m_accessibleLabel = label;
  updateAccessibility();
}

int StatusLine::firstBaseline() const { return m_label->firstBaseline(); }

void StatusLine::updateAccessibility() {
  m_label->setAccessibleLabel(m_accessibleLabel);
  m_label->setAccessibleDescription(QStringLiteral("Status: ") + toneWords(tone()));
}

}  // namespace vk
