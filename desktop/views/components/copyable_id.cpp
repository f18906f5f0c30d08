#include "desktop/views/components/copyable_id.h"

#include <QHBoxLayout>
#include <QTextBoundaryFinder>
#include <QToolButton>
#include <vector>

#include "desktop/platform/pasteboard.h"
#include "desktop/views/components/copy_button.h"
#include "desktop/views/components/text_label.h"
#include "desktop/views/components/typography.h"

namespace vk {
namespace {

constexpr int kShortFrom = 15;
constexpr int kHead = 6;
constexpr int kTail = 4;

// The boundaries between the user-perceived characters of `text`, each the index just past
// one.
std::vector<qsizetype> characterEnds(const QString& text) {
  std::vector<qsizetype> ends;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
    ends.push_back(at);
  }
  return ends;
}

}  // namespace

QString shortID(const QString& value) {
  // An id from outside may be megabytes long: past a few dozen units only its two ends are
  // looked at (a character is never that long).
  constexpr qsizetype kEnd = 64;
  const QString head = value.size() > 2 * kEnd ? value.left(kEnd) : value;
  const QString tail = value.size() > 2 * kEnd ? value.right(kEnd) : value;
  // Cut between user-perceived characters, never inside one.
  const bool whole = head.size() == value.size();
  const std::vector<qsizetype> headEnds = characterEnds(head);
  const std::vector<qsizetype> tailEnds = whole ? headEnds : characterEnds(tail);
  if (whole && headEnds.size() < static_cast<std::size_t>(kShortFrom)) return value;
  const qsizetype headEnd =
      headEnds.size() >= static_cast<std::size_t>(kHead) ? headEnds[kHead - 1] : head.size();
  const qsizetype tailStart =
      tailEnds.size() > static_cast<std::size_t>(kTail) ? tailEnds[tailEnds.size() - kTail - 1] : 0;
  return head.left(headEnd) + QChar(0x2026) + tail.mid(tailStart);
}

CopyableID::CopyableID(Pasteboard& pasteboard, const QString& placeholder,
                       std::chrono::milliseconds copiedFor, QWidget* parent)
    : QWidget(parent),
      m_pasteboard(pasteboard),
      m_placeholder(placeholder),
      m_text(new TextLabel(QString(), TextLabel::Layout::selectable, pasteboard, this)),
      m_button(new CopyButton(this)) {
  m_text->setWordWrap(false);
  m_text->setFont(monoFont(TextStyle::body));

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  row->addWidget(m_text, 0, Qt::AlignVCenter);
  row->addWidget(m_button, 0, Qt::AlignVCenter);
  row->addStretch(1);

  m_copiedTimer.setSingleShot(true);
  m_copiedTimer.setInterval(copiedFor);
  connect(&m_copiedTimer, &QTimer::timeout, this, &CopyableID::endCopied);
  connect(m_button, &QToolButton::clicked, this, &CopyableID::copy);
  refresh();
}

void CopyableID::setValue(const std::optional<QString>& value) {
  if (value == m_value) return;
  m_value = value;
  // "Copied" was about the value that was copied, not this one.
  if (m_copied) {
    m_copiedTimer.stop();
    m_copied = false;
  }
  refresh();
}

void CopyableID::setPlaceholder(const QString& placeholder) {
  if (placeholder == m_placeholder) return;
  m_placeholder = placeholder;
  refresh();
}

QString CopyableID::shownText() const { return m_value ? shortID(*m_value) : m_placeholder; }

void CopyableID::setAccessibleLabel(const QString& label) {
  m_text->setAccessibleLabel(label);
  m_button->setSubject(label);
}

int CopyableID::firstBaseline() const {
  // The text is centred on the row, which the button makes taller.
  const int text = m_text->sizeHint().height();
  const int row = m_button->isHidden() ? text : std::max(text, m_button->sizeHint().height());
  return (row - text) / 2 + m_text->firstBaseline();
}

void CopyableID::copy() {
  if (!m_value) return;
  m_pasteboard.setText(m_value->toStdString());
  // The first press's time ends "Copied"; later presses copy again but restart nothing.
  if (m_copied) return;
  m_copied = true;
  m_copiedTimer.start();
  refresh();
}

void CopyableID::endCopied() {
  m_copied = false;
  refresh();
}

void CopyableID::refresh() {
  // A selection of the short form copies the whole id, as the button does.
  m_text->setShortFormOf(m_value.value_or(QString()));
  m_text->setValue(shownText());
  if (m_button->isHidden() == m_value.has_value()) {
    m_button->setVisible(m_value.has_value());
    // The row's height changed, so the label beside it moves to the new baseline.
    updateGeometry();
  }
  m_button->setCopied(m_copied);
}

}  // namespace vk
