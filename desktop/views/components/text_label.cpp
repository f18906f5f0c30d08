#include "desktop/views/components/text_label.h"

#include <QContextMenuEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>
#include <QResizeEvent>
#include <QTextBoundaryFinder>

#include "desktop/platform/pasteboard.h"

namespace vk {
namespace {

constexpr QChar kZeroWidthSpace(0x200B);
// Runs up to this length wrap as words; a run this long may not fit the narrow columns of
// a card at the window's smallest width.
constexpr qsizetype kLongRun = 24;
constexpr qsizetype kLongStretch = 16;
const QString kBreakAfter = QStringLiteral("/.:-_,;=&?@+");
const QChar kEllipsis(0x2026);
const QChar kLeftToRightMark(0x200E);
const QChar kRightToLeftMark(0x200F);

// Whether `text` holds right-to-left script (or an isolate that may), which would turn a
// selectable label's paragraph around: its document takes the direction of the first strong
// character it meets, isolated or not, and aligns the text to that side.
bool mayRunRightToLeft(const QString& text) {
  for (const QChar c : text) {
    switch (c.direction()) {
      case QChar::DirR:
      case QChar::DirAL:
      case QChar::DirRLE:
      case QChar::DirRLO:
      case QChar::DirRLI:
      case QChar::DirFSI:
        return true;
      default:
        break;
    }
  }
  return false;
}

// Where `line`, `shown` shortened in the middle, has the "…" that stands for what it leaves
// out (`shown` may hold a "…" of its own); -1 when none fits.
// The height of one line with room for the glyphs that reach below the font's descent: in
// some monospaced faces at some sizes the underscore of an id ("bnd_…") lies a row lower.
int lineHeight(const QFontMetrics& metrics) {
  const int below = metrics.boundingRect(QStringLiteral("_gjpqy")).bottom() + 1;
  return metrics.ascent() + std::max(metrics.descent(), below);
}

qsizetype elisionIn(const QString& line, const QString& shown) {
  for (qsizetype at = line.indexOf(kEllipsis); at >= 0; at = line.indexOf(kEllipsis, at + 1)) {
    const QStringView head = QStringView(line).left(at);
    const QStringView tail = QStringView(line).mid(at + 1);
    if (head.size() + tail.size() < shown.size() && shown.startsWith(head) &&
        shown.endsWith(tail)) {
      return at;
    }
  }
  return -1;
}

// Where position `at` of a text that shows another shortened in its middle (its "…" at
// `ellipsis`, `tail` characters after it) falls in that other, of `size` characters.
qsizetype positionIn(qsizetype at, qsizetype ellipsis, qsizetype tail, qsizetype size) {
  return at <= ellipsis ? at : std::min(size, size - tail + (at - ellipsis - 1));
}

}  // namespace

QString withBreakOpportunities(const QString& text) {
  QString out;
  out.reserve(text.size() + text.size() / 2);
  // Inside a long run, first after its punctuation (a path or a URL wraps at its parts),
  // and between every character only of stretches still too long (a hex id).
  auto appendStretch = [&](QStringView stretch) {
    if (stretch.size() < kLongStretch) {
      out.append(stretch);
      return;
    }
    for (qsizetype i = 0; i < stretch.size(); ++i) {
      out.append(stretch.at(i));
      const bool last = i + 1 == stretch.size();
      // Never inside a surrogate pair or before a combining mark.
      if (!last && !stretch.at(i).isHighSurrogate() && !stretch.at(i + 1).isMark()) {
        out.append(kZeroWidthSpace);
      }
    }
  };
  auto appendRun = [&](QStringView run) {
    if (run.size() < kLongRun) {
      out.append(run);
      return;
    }
    qsizetype start = 0;
    for (qsizetype i = 0; i < run.size(); ++i) {
      if (!kBreakAfter.contains(run.at(i)) || i + 1 == run.size()) continue;
      appendStretch(run.mid(start, i - start));
      out.append(run.at(i));
      out.append(kZeroWidthSpace);
      start = i + 1;
    }
    appendStretch(run.mid(start));
  };
  qsizetype runStart = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (!text.at(i).isSpace()) continue;
    appendRun(QStringView(text).mid(runStart, i - runStart));
    out.append(text.at(i));
    runStart = i + 1;
  }
  appendRun(QStringView(text).mid(runStart));
  return out;
}

QString leftCharacters(const QString& text, int count) {
  if (count <= 0) return {};
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype end = 0;
  for (int taken = 0; taken < count; ++taken) {
    const qsizetype next = finder.toNextBoundary();
    if (next < 0) return text;
    end = next;
  }
  return text.left(end);
}

QString plainToolTip(const QString& text) {
  if (text.isEmpty()) return {};
  return QStringLiteral("<p style='white-space:pre-wrap'>") +
         withBreakOpportunities(boundedText(text, kToolTipBound)).toHtmlEscaped() +
         QStringLiteral("</p>");
}

TextLabel::TextLabel(Layout layout, QWidget* parent) : TextLabel(QString(), layout, parent) {}

TextLabel::TextLabel(const QString& text, Layout layout, Pasteboard& pasteboard, QWidget* parent)
    : TextLabel(text, layout, parent) {
  m_pasteboard = &pasteboard;
}

TextLabel::TextLabel(const QString& text, Layout layout, QWidget* parent)
    : QLabel(parent), m_layout(layout) {
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  switch (layout) {
    case Layout::wrap:
      setWordWrap(true);
      break;
    case Layout::selectable:
      setWordWrap(true);
      setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
      break;
    case Layout::elidedLine:
      setWordWrap(false);
      setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
      setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
      break;
  }
  m_value = text;
  refresh();
}

void TextLabel::setValue(const QString& value) {
  if (value == m_value) return;
  m_value = value;
  refresh();
  updateGeometry();
}

void TextLabel::setAccessibleLabel(const QString& label) {
  if (label == m_accessibleLabel) return;
  m_accessibleLabel = label;
  name(boundedText(m_value));
}

QString TextLabel::directed(const QString& text) {
  // The paragraph runs as the window's layout does, whatever script the value is in: a value
  // in Arabic or Hebrew starts where the others start, and a date isolated inside a line keeps
  // its place in it.
  m_marked = mayRunRightToLeft(text) ? 1 : 0;
  if (m_marked == 0) return text;
  return (layoutDirection() == Qt::RightToLeft ? kRightToLeftMark : kLeftToRightMark) + text;
}

void TextLabel::refresh() {
  const QString shown = boundedText(m_value);
  m_cut = shown.size() != m_value.size();
  m_shortened = m_cut;
  m_elidedAt = -1;
  switch (m_layout) {
    case Layout::wrap:
    case Layout::selectable:
      setText(directed(withBreakOpportunities(shown)));
      break;
    case Layout::elidedLine: {
      const QString line =
          fontMetrics().elidedText(shown, Qt::ElideMiddle, std::max(0, contentsRect().width()));
      if (line != shown) {
        m_shortened = true;
        const qsizetype at = elisionIn(line, shown);
        // A line that is no middle of what it shortens (never drawn so) stands for all of it.
        m_elidedAt = std::max<qsizetype>(at, 0);
        m_elidedTail = at >= 0 ? line.size() - at - 1 : 0;
      }
      setText(directed(line));
      break;
    }
  }
  name(shown);
}

void TextLabel::name(const QString& shown) {
  const QString name =
      m_accessibleLabel.isEmpty() ? shown : m_accessibleLabel + QStringLiteral(": ") + shown;
  if (accessibleName() != name) setAccessibleName(name);
  const QString tip = m_shortened ? plainToolTip(m_value) : QString();
  if (toolTip() != tip) setToolTip(tip);
}

int TextLabel::firstBaseline() const { return contentsMargins().top() + fontMetrics().ascent(); }

QSize TextLabel::sizeHint() const {
  if (m_layout != Layout::elidedLine) return QLabel::sizeHint();
  const QFontMetrics metrics = fontMetrics();
  const QMargins m = contentsMargins();
  return {metrics.horizontalAdvance(boundedText(m_value)) + m.left() + m.right() + 2,
          lineHeight(metrics) + m.top() + m.bottom()};
}

QSize TextLabel::minimumSizeHint() const {
  if (m_layout != Layout::elidedLine) return QLabel::minimumSizeHint();
  const QFontMetrics metrics = fontMetrics();
  const QMargins m = contentsMargins();
  const int shortest = metrics.horizontalAdvance(QStringLiteral("0x00…0000"));
  return {std::min(shortest, metrics.horizontalAdvance(boundedText(m_value))) + m.left() +
              m.right() + 2,
          lineHeight(metrics) + m.top() + m.bottom()};
}

void TextLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  if (m_layout == Layout::elidedLine &&
      (!m_laidOut || event->size().width() != event->oldSize().width())) {
    m_laidOut = true;
    refresh();
  }
}

bool TextLabel::copiesAsWritten() const {
  return textInteractionFlags() & Qt::TextSelectableByMouse;
}

QString TextLabel::selectedValue() const {
  const int start = selectionStart();
  if (start < 0) return {};
  const qsizetype end = start + selectedText().size();
  if (m_elidedAt >= 0) {
    // The line's "…" stands for the middle of what it shortens; the direction mark before the
    // line stands for nothing.
    const QString shown = boundedText(m_value);
    auto inShown = [&](qsizetype at) {
      return positionIn(std::max<qsizetype>(0, at - m_marked), m_elidedAt, m_elidedTail,
                        shown.size());
    };
    return valueIn(shown, inShown(start), inShown(end));
  }
  const qsizetype ellipsis = m_shortFormOf.isEmpty() ? -1 : elisionIn(m_value, m_shortFormOf);
  if (ellipsis < 0) return valueIn(text(), start, end);
  // Positions in the short form, counted in its own characters, lead into the whole.
  const qsizetype tail = m_value.size() - ellipsis - 1;
  auto inWhole = [&](qsizetype at) {
    return positionIn(valueIn(text(), 0, at).size(), ellipsis, tail, m_shortFormOf.size());
  };
  const qsizetype from = inWhole(start);
  return m_shortFormOf.mid(from, inWhole(end) - from);
}

QString TextLabel::valueIn(const QString& shown, qsizetype start, qsizetype end) const {
  // A value cut at the display bound is shown with "…" in place of its rest.
  const qsizetype cutAt = m_cut ? shown.size() - 1 : shown.size();
  end = std::min(shown.size(), end);
  // What is shown is the value with break marks added between its characters: walking both
  // side by side tells the added marks from the value's own characters.
  QString out;
  qsizetype next = 0;
  for (qsizetype i = 0; i < std::min(end, cutAt); ++i) {
    if (next >= m_value.size() || shown.at(i) != m_value.at(next)) continue;
    if (i >= start) out.append(shown.at(i));
    ++next;
  }
  // A selection that takes in the "…" takes the rest of the value it stands for.
  if (end > cutAt) out.append(QStringView(m_value).mid(next));
  return out;
}

void TextLabel::copySelection() {
  const QString selected = selectedValue();
  if (selected.isEmpty()) return;
  if (m_pasteboard) {
    m_pasteboard->setText(selected.toStdString());
  } else {
    SystemPasteboard().setText(selected.toStdString());
  }
}

void TextLabel::keyPressEvent(QKeyEvent* event) {
  if (copiesAsWritten() && event->matches(QKeySequence::Copy)) {
    copySelection();
    event->accept();
    return;
  }
  QLabel::keyPressEvent(event);
}

void TextLabel::contextMenuEvent(QContextMenuEvent* event) {
  if (!copiesAsWritten()) {
    QLabel::contextMenuEvent(event);
    return;
  }
  event->accept();
  // The menu runs its own event loop, in which a refresh of the model may take this label
  // away: the menu is not its child, and the label is asked after.
  QPointer<TextLabel> self(this);
  QMenu menu;
  QAction* copy = menu.addAction(QStringLiteral("Copy"));
  copy->setEnabled(hasSelectedText());
  QAction* all = menu.addAction(QStringLiteral("Select All"));
  QAction* chosen = menu.exec(event->globalPos());
  if (!self) return;
  if (chosen == copy) {
    copySelection();
  } else if (chosen == all) {
    setSelection(0, static_cast<int>(text().size()));
  }
}

void TextLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if ((m_layout == Layout::elidedLine && event->type() == QEvent::FontChange) ||
      (m_marked > 0 && event->type() == QEvent::LayoutDirectionChange)) {
    refresh();
  }
}

}  // namespace vk
