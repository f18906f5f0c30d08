/*
 * Lays out one receipt as two lines: a verdict dot, the sequence number, verdict, work units and
 * issue time on the first, and a selectable detail line beneath. The constructor builds and styles
 * every label once, and setReceipt refills them all from the receipt, so one row can show another
 * receipt without being rebuilt. The free functions word the work units and the detail line and do
 * not depend on the widget.
 */
#include "desktop/views/receipt_row.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "desktop/core/local_time.h"
#include "desktop/views/components/colors.h"
#include "desktop/views/components/copyable_id.h"
#include "desktop/views/components/natural_label.h"
#include "desktop/views/components/text_label.h"
#include "desktop/views/components/typography.h"
#include "desktop/views/components/view_text.h"

namespace vk {

// A filled circle in the good or warning tone whose accessible name states the verdict in words,
// so a screen reader hears what the colour alone shows.
class VerdictDot : public QWidget {
 public:
  explicit VerdictDot(QWidget* parent) : QWidget(parent) {
    // 7 on the design's scale: it grows with the text beside it.
    const int size = designPixels(7, textFont(TextStyle::body));
    setFixedSize(size, size);
  }
  void setVerified(bool verified) {
    // The early return waits for a first call: the accessible name starts empty, so the first call
    // always sets it, even when `verified` equals the default false.
    if (verified == m_verified && !accessibleName().isEmpty()) return;
    m_verified = verified;
    setAccessibleName(verified ? QStringLiteral("Verified") : QStringLiteral("Not verified"));
    update();
  }
  bool verified() const { return m_verified; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(toneDotColor(m_verified ? Tone::good : Tone::warning, palette()));
    // The circle fills the widget's whole square, whose side the constructor fixes.
    painter.drawEllipse(QRectF(rect()));
  }

 private:
  bool m_verified = false;
};

QString workUnitsText(std::int64_t units) {
  // Only exactly 1 is singular, so zero and negative counts read as plural.
  return QString::number(units) +
         (units == 1 ? QStringLiteral(" work unit") : QStringLiteral(" work units"));
}

QString receiptDetailLine(const NodeStatus::Contribution::Receipt& receipt) {
  // Fields are joined with middots; only the target and the receipt id pass through shortID, while
  // the profile, probe type and key id appear whole.
  return QStringLiteral("round ") + QString::number(receipt.round) + QStringLiteral(" · ") +
         qs(receipt.profile) + QLatin1Char(' ') + qs(receipt.probeType) + QStringLiteral(" on ") +
         shortID(qs(receipt.target)) + QStringLiteral(" · key ") + qs(receipt.keyId) +
         QStringLiteral(" · ") + shortID(qs(receipt.receipt));
}

ReceiptRow::ReceiptRow(const TimeFormat& times, QWidget* parent)
    : QWidget(parent),
      m_times(times),
      m_dot(new VerdictDot(this)),
      m_sequence(new NaturalLabel(QString(), this)),
      m_verdict(new NaturalLabel(QString(), this)),
      m_workUnits(new NaturalLabel(QString(), this)),
      m_issued(new NaturalLabel(QString(), this)),
      m_detail(new TextLabel(TextLabel::Layout::selectable, this)) {
  m_sequence->setFont(monoFont(TextStyle::caption));
  m_verdict->setFont(textFont(TextStyle::caption, QFont::DemiBold));
  m_workUnits->setFont(textFont(TextStyle::caption));
  m_issued->setFont(textFont(TextStyle::caption));
  m_detail->setFont(textFont(TextStyle::caption2));
  followForeground(m_issued, secondaryLabelColor);
  followForeground(m_detail, secondaryLabelColor);
  m_issued->setAlignment(Qt::AlignRight | Qt::AlignTop);
  m_sequence->setAccessibleLabel(QStringLiteral("Receipt"));
  m_issued->setAccessibleLabel(QStringLiteral("Issued"));

  auto* first = new QHBoxLayout;
  first->setContentsMargins(0, 0, 0, 0);
  first->setSpacing(8);
  first->addWidget(m_dot, 0, Qt::AlignVCenter);
  first->addWidget(m_sequence, 0, Qt::AlignVCenter);
  first->addWidget(m_verdict, 0, Qt::AlignVCenter);
  first->addWidget(m_workUnits, 0, Qt::AlignVCenter);
  // The stretch takes all spare width, which keeps the issue time at the row's right edge whatever
  // the texts on its left measure.
  first->addStretch(1);
  first->addWidget(m_issued, 0, Qt::AlignVCenter);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  column->addLayout(first);
  column->addWidget(m_detail);
}

void ReceiptRow::setReceipt(const NodeStatus::Contribution::Receipt& receipt) {
  // An exact, case-sensitive comparison: any other verdict text gives the warning dot.
  m_dot->setVerified(receipt.verdict == "VERIFIED");
  m_sequence->setValue(QStringLiteral("#") + QString::number(receipt.seq));
  m_verdict->setValue(qs(receipt.verdict));
  m_workUnits->setValue(workUnitsText(receipt.workUnits));
  // The time is worded through the TimeFormat given at construction, held by reference, so it must
  // outlive the row.
  m_issued->setValue(qs(localTime(receipt.issuedAt, m_times)));
  m_detail->setValue(receiptDetailLine(receipt));
}

bool ReceiptRow::dotIsVerified() const { return m_dot->verified(); }

}  // namespace vk
