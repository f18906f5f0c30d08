/*
 * Draws an eight-spoke spinner on a 100 ms timer that runs only between show and hide events, and
 * places a spinner beside a wrapping label to form a progress row. Each tick advances the step and
 * repaints. Painting fades each spoke by how far it lies behind the step.
 */
#include "desktop/views/components/spinner.h"

#include <QHBoxLayout>
#include <QPainter>

#include "desktop/views/components/colors.h"
#include "desktop/views/components/text_label.h"

namespace vk {
namespace {

constexpr int kSize = 14;
constexpr int kSpokes = 8;

}  // namespace

Spinner::Spinner(QWidget* parent) : QWidget(parent) {
  setFixedSize(kSize, kSize);
  setAccessibleName(QStringLiteral("In progress"));
  m_timer.setInterval(100);
  connect(&m_timer, &QTimer::timeout, this, [this] {
    // Wraps at kSpokes, so the step runs from 0 to 7.
    m_step = (m_step + 1) % kSpokes;
    update();
  });
}

QSize Spinner::sizeHint() const { return {kSize, kSize}; }

void Spinner::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  m_timer.start();
}

void Spinner::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  m_timer.stop();
}

void Spinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.translate(width() / 2.0, height() / 2.0);
  QColor color = secondaryLabelColor(palette());
  const double outer = kSize / 2.0 - 1;
  for (int i = 0; i < kSpokes; ++i) {
    // The spoke at the step is the darkest; the others fade behind it.
    const int age = (m_step - i + kSpokes) % kSpokes;
    color.setAlphaF(static_cast<float>(1.0 - age * 0.11));
    painter.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap));
    painter.save();
    painter.rotate(360.0 / kSpokes * i);
    painter.drawLine(QPointF(0, -outer * 0.45), QPointF(0, -outer));
    painter.restore();
  }
}

ProgressRow::ProgressRow(TextStyle style, int spacing, QWidget* parent)
    : QWidget(parent),
      m_spinner(new Spinner(this)),
      m_label(new TextLabel(TextLabel::Layout::wrap, this)) {
  m_label->setFont(textFont(style));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(spacing);
  row->addWidget(m_spinner, 0, Qt::AlignVCenter);
  // Stretch 1 gives the label all the width the spinner leaves.
  row->addWidget(m_label, 1, Qt::AlignVCenter);
}

void ProgressRow::setText(const QString& text) { m_label->setValue(text); }

QString ProgressRow::text() const { return m_label->value(); }

}  // namespace vk
