/*
 * Lays out a tone dot beside a column holding a wrapping headline and a selectable detail. The
 * dot's size and vertical place follow the fonts, and the words heard for the tone follow the
 * headline. setStatus updates all three parts in one call, font change events rerun placeDot, and
 * updateAccessibility rebuilds the headline's label and description from the current tone and
 * text.
 */
#include "desktop/views/components/status_line.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "desktop/views/components/colors.h"
#include "desktop/views/components/text_label.h"
#include "desktop/views/components/typography.h"
#include "desktop/views/components/view_text.h"

namespace vk {
namespace {

// On the design's scale: the dot's diameter.
constexpr double kDot = 9;

}  // namespace

ToneDot::ToneDot(QWidget* parent) : QWidget(parent) {
  const int size = diameter(textFont(TextStyle::body));
  setFixedSize(size, size);
  // Named for the default tone with no headline until setTone is called.
  setAccessibleName(toneDescription(m_tone, QString()));
}

int ToneDot::diameter(const QFont& font) { return designPixels(kDot, font); }

void ToneDot::setTone(Tone tone, const QString& headline) {
  const QString name = toneDescription(tone, headline);
  // The name is checked even when the tone is unchanged, because the headline inside the name may
  // have changed.
  if (name != accessibleName()) setAccessibleName(name);
  if (tone == m_tone) return;
  m_tone = tone;
  update();
}

void ToneDot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(toneDotColor(m_tone, palette()));
  painter.drawEllipse(QRectF(rect()));
}

StatusLine::StatusLine(QWidget* parent) : StatusLine(QString(), Tone::working, parent) {}

StatusLine::StatusLine(const QString& text, Tone tone, QWidget* parent)
    : QWidget(parent),
      m_dot(new ToneDot(this)),
      m_label(new TextLabel(text, TextLabel::Layout::wrap, this)),
      m_detail(new TextLabel(TextLabel::Layout::selectable, this)),
      m_dotColumn(new QVBoxLayout) {
  m_label->setFont(textFont(TextStyle::title3, QFont::DemiBold));
  m_detail->setFont(textFont(TextStyle::body));
  m_detail->setVisible(false);
  m_dot->setTone(tone, text);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  // The dot sits alone in a column whose top margin placeDot sets, with a stretch below it, so the
  // dot stays at the top while the headline wraps.
  m_dotColumn->setContentsMargins(0, 0, 0, 0);
  m_dotColumn->addWidget(m_dot);
  m_dotColumn->addStretch(1);
  row->addLayout(m_dotColumn);
  placeDot();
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
  // An empty detail hides the selectable line, so it takes no space.
  m_detail->setVisible(!detail.isEmpty());
  m_dot->setTone(tone, text);
  updateAccessibility();
}

void StatusLine::placeDot() {
  // The dot's centre sits on the middle of the first line's capitals, which is also where
  // ideographs have theirs: a face's line box (a CJK face's is far taller above its Latin
  // letters) and its x-height do not move it off the letters a person sees.
  const int size = ToneDot::diameter(textFont(TextStyle::body));
  if (m_dot->width() != size) m_dot->setFixedSize(size, size);
  const QFontMetricsF metrics(m_label->font());
  // Example: a first baseline at 18 and a cap height of 10 put the middle at 13; a 9-pixel dot
  // then gets a top margin of lround(13 - 4.5) = 9, since 8.5 rounds away from zero.
  const double middle = m_label->firstBaseline() - metrics.capHeight() / 2;
  // Never negative: a large dot beside a small font sits at the column's top.
  const int top = std::max(0, static_cast<int>(std::lround(middle - size / 2.0)));
  if (m_dotColumn->contentsMargins().top() != top) m_dotColumn->setContentsMargins(0, top, 0, 0);
}

bool StatusLine::event(QEvent* event) {
  // A font change on the application or on this widget moves the baseline and may change the dot's
  // diameter.
  if (event->type() == QEvent::ApplicationFontChange || event->type() == QEvent::FontChange) {
    placeDot();
  }
  return QWidget::event(event);
}

QString StatusLine::text() const { return m_label->value(); }

void StatusLine::setAccessibleLabel(const QString& label) {
  m_accessibleLabel = label;
  updateAccessibility();
}

int StatusLine::firstBaseline() const { return m_label->firstBaseline(); }

void StatusLine::updateAccessibility() {
  m_label->setAccessibleLabel(m_accessibleLabel);
  // Reads tone() from the dot, so this must run after m_dot->setTone, as both callers do.
  m_label->setAccessibleDescription(toneDescription(tone(), m_label->value()));
}

}  // namespace vk
