#include "desktop/views/components/growing_text_edit.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextLayout>
#include <cmath>

#include "desktop/views/components/colors.h"

namespace vk {

GrowingTextEdit::GrowingTextEdit(int maxLines, QWidget* parent)
    : QPlainTextEdit(parent), m_maxLines(std::max(1, maxLines)) {
  setTabChangesFocus(true);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // A binding request is one long word; it wraps anywhere rather than run out of sight.
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(this, &QPlainTextEdit::textChanged, this, &GrowingTextEdit::fit);
  // The stock placeholder is the text at half strength, below what small text must keep.
  followPalette(this, [this](const QPalette& surrounding) {
    QPalette own = palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
      own.setColor(group, QPalette::PlaceholderText, secondaryLabelColor(surrounding));
    }
    setPalette(own);
  });
  fit();
}

QString GrowingTextEdit::text() const {
  // The raw text keeps non-breaking spaces and the like; only its paragraph marks differ.
  QString raw = document()->toRawText();
  raw.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  raw.replace(QChar::LineSeparator, QLatin1Char('\n'));
  return raw;
}

void GrowingTextEdit::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  fit();
}

void GrowingTextEdit::changeEvent(QEvent* event) {
  QPlainTextEdit::changeEvent(event);
  if (event->type() == QEvent::FontChange) fit();
}

GrowingTextEdit::Extent GrowingTextEdit::wrapped() const {
  const qreal margin = document()->documentMargin();
  const qreal width = std::max<qreal>(1, viewport()->width() - 2 * margin);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  const qreal emptyLine = QFontMetricsF(font()).lineSpacing();
  Extent extent;
  // Past the limit the count no longer matters: a long paste costs only the lines shown.
  for (QTextBlock block = document()->begin(); block.isValid() && extent.lines <= m_maxLines;
       block = block.next()) {
    QTextLayout layout(block.text(), font());
    layout.setTextOption(option);
    layout.beginLayout();
    int inBlock = 0;
    for (QTextLine line = layout.createLine(); line.isValid() && extent.lines <= m_maxLines;
         line = layout.createLine()) {
      line.setLineWidth(width);
      if (extent.lines < m_maxLines) extent.height += line.height();
      ++extent.lines;
      ++inBlock;
    }
    layout.endLayout();
    if (inBlock == 0) {
      if (extent.lines < m_maxLines) extent.height += emptyLine;
      ++extent.lines;
    }
  }
  if (extent.lines == 0) {
    extent.lines = 1;
    extent.height = emptyLine;
  }
  return extent;
}

void GrowingTextEdit::fit() {
  const Extent extent = wrapped();
  const QMargins m = contentsMargins();
  // The lines' own heights, as the editor lays them out, so three lines never need a scroll bar.
  const int height = static_cast<int>(std::ceil(extent.height + 2 * document()->documentMargin())) +
                     2 * frameWidth() + m.top() + m.bottom();
  m_shownLines = std::min(extent.lines, m_maxLines);
  if (this->height() != height || minimumHeight() != height) setFixedHeight(height);
}

}  // namespace vk
