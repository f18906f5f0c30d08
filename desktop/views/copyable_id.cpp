/*
 * Shows an ID as text beside a Copy button that puts the full value on the pasteboard. setValue
 * stores the value, and refresh redraws from the optional value, the placeholder and the m_copied
 * flag. Long values are shown shortened by shortID, but copy always writes the whole value. After
 * a copy the button reads "Copied" with a checkmark until the single-shot timer calls endCopied or
 * a different value arrives.
 */
#include "desktop/views/copyable_id.h"

#include <QHBoxLayout>
#include <QTextBoundaryFinder>
#include <QToolButton>
#include <vector>

#include "desktop/platform/pasteboard.h"
#include "desktop/views/colors.h"
#include "desktop/views/symbols.h"
#include "desktop/views/text_label.h"
#include "desktop/views/typography.h"

namespace vk {
namespace {

// Values of this many characters or more are shortened, keeping kHead characters from the start
// and kTail from the end.
constexpr int kShortFrom = 15;
constexpr int kHead = 6;
constexpr int kTail = 4;

QColor actionColor(const QPalette& palette) { return palette.color(QPalette::Link); }

}  // namespace

QString shortID(const QString& value) {
  // Cut between user-perceived characters, never inside one.
  std::vector<qsizetype> bounds;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, value);
  // Each boundary is the end offset of one grapheme, so bounds.size() is the character count and
  // bounds[k - 1] is where the k-th character ends.
  for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
    bounds.push_back(at);
  }
  const int characters = static_cast<int>(bounds.size());
  if (characters < kShortFrom) return value;
  const qsizetype headEnd = bounds[kHead - 1];
  // With 20 one-unit characters, headEnd is bounds[5] = 6 and tailStart is bounds[15] = 16, giving
  // the first 6, an ellipsis and the last 4: 11 characters.
  const qsizetype tailStart = bounds[characters - kTail - 1];
  return value.left(headEnd) + QChar(0x2026) + value.mid(tailStart);
}

CopyableID::CopyableID(Pasteboard& pasteboard, const QString& placeholder,
                       std::chrono::milliseconds copiedFor, QWidget* parent)
    : QWidget(parent),
      m_pasteboard(pasteboard),
      m_placeholder(placeholder),
      m_text(new TextLabel(TextLabel::Layout::selectable, this)),
      m_button(new QToolButton(this)) {
  m_text->setWordWrap(false);
  m_text->setFont(monoFont(TextStyle::body));
  m_button->setAutoRaise(true);
  m_button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  m_button->setFont(textFont(TextStyle::caption));
  m_button->setCursor(Qt::PointingHandCursor);
  setForeground(m_button, actionColor(palette()));
  const int iconSize = QFontMetrics(m_button->font()).height();
  m_button->setIconSize({iconSize, iconSize});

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
  // An equal value changes nothing, so a running "Copied" stays.
  if (value == m_value) return;
  m_value = value;
  // "Copied" was about the value that was copied, not this one.
  if (m_copied) {
    m_copiedTimer.stop();
    m_copied = false;
  }
  refresh();
}

QString CopyableID::shownText() const { return m_value ? shortID(*m_value) : m_placeholder; }

void CopyableID::setAccessibleLabel(const QString& label) { m_text->setAccessibleLabel(label); }

int CopyableID::firstBaseline() const {
  // The text is centred on the row, which the button makes taller.
  const int text = m_text->sizeHint().height();
  // Example: a text height of 16 and a button height of 24 put the text 4 down, so the baseline is
  // 4 plus the label's own.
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
  m_text->setValue(shownText());
  // Hides the button when there is no value and shows it when there is, acting only when that
  // state changes.
  if (m_button->isHidden() == m_value.has_value()) {
    m_button->setVisible(m_value.has_value());
    // The row's height changed, so the label beside it moves to the new baseline.
    updateGeometry();
  }
  const QString label = m_copied ? QStringLiteral("Copied") : QStringLiteral("Copy");
  // Text, accessible name and icon are set only when the label changes, so refreshes that only
  // change the value leave the button alone.
  if (m_button->text() != label) {
    m_button->setText(label);
    m_button->setAccessibleName(label);
    m_button->setIcon(
        symbolIcon(m_copied ? Symbol::checkmark : Symbol::docOnDoc, actionColor(palette())));
  }
}

}  // namespace vk
