// One signed receipt of the node's probe.v1 work in the Contribution tab's diagnostics: a
// dot (green only for "VERIFIED"), its number, verdict, work units and time, and beneath it
// the round, the check, its target, the signing key and the receipt's id. A row is reused
// for another receipt when the list changes. GUI thread only.
#ifndef DESKTOP_VIEWS_RECEIPT_ROW_H_
#define DESKTOP_VIEWS_RECEIPT_ROW_H_

#include <QString>
#include <QWidget>

#include "desktop/core/local_time.h"
#include "desktop/core/node_status.h"

namespace vk {

class TextLabel;
class VerdictDot;

// "1 work unit", "0 work units", "5 work units".
QString workUnitsText(std::int64_t units);
// The second line: "round 12 · relay.v1 hello on 0x1234…abcd · key probe-1 · 0xabcd…1234".
QString receiptDetailLine(const NodeStatus::Contribution::Receipt& receipt);

class ReceiptRow : public QWidget {
  Q_OBJECT

 public:
  // `times` words the receipt's time; it outlives the row.
  explicit ReceiptRow(const TimeFormat& times, QWidget* parent = nullptr);
  void setReceipt(const NodeStatus::Contribution::Receipt& receipt);

  // Whether the dot shows the verdict as verified (green) rather than not (orange).
  bool dotIsVerified() const;
  TextLabel* sequence() const { return m_sequence; }
  TextLabel* verdict() const { return m_verdict; }
  TextLabel* workUnits() const { return m_workUnits; }
  TextLabel* issued() const { return m_issued; }
  TextLabel* detail() const { return m_detail; }

 private:
  const TimeFormat& m_times;
  VerdictDot* m_dot;
  TextLabel* m_sequence;
  TextLabel* m_verdict;
  TextLabel* m_workUnits;
  TextLabel* m_issued;
  TextLabel* m_detail;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_RECEIPT_ROW_H_
