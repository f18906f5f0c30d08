#include "desktop/views/selectable_text.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPointer>

#include "desktop/platform/pasteboard.h"
#include "desktop/views/typography.h"

namespace vk {

SelectableText::SelectableText(Pasteboard& pasteboard, const QString& value, QWidget* parent)
    : TextLabel(value, Layout::wrap, parent), m_pasteboard(pasteboard) {
  setFont(textFont(TextStyle::body));
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

QString SelectableText::selectedValue() const {
  const int start = selectionStart();
  if (start < 0) return {};
  const QString shown = text();
  const QString written = value();
  // A value cut at the display bound is shown with "…" in place of its rest.
  const qsizetype cutAt = isShortened() ? shown.size() - 1 : shown.size();
  const qsizetype end = std::min<qsizetype>(shown.size(), start + selectedText().size());
  // What is shown is the value with break marks added between its characters: walking both
  // side by side tells the added marks from the value's own characters.
  QString out;
  qsizetype next = 0;
  for (qsizetype i = 0; i < std::min(end, cutAt); ++i) {
    if (next >= written.size() || shown.at(i) != written.at(next)) continue;
    if (i >= start) out.append(shown.at(i));
    ++next;
  }
  // A selection that takes in the "…" takes the rest of the value it stands for.
  if (end > cutAt) out.append(QStringView(written).mid(next));
  return out;
}

void SelectableText::copySelection() {
  const QString selected = selectedValue();
  if (!selected.isEmpty()) m_pasteboard.setText(selected.toStdString());
}

void SelectableText::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) {
    copySelection();
    event->accept();
    return;
  }
  TextLabel::keyPressEvent(event);
}

void SelectableText::contextMenuEvent(QContextMenuEvent* event) {
  event->accept();
  // The menu runs its own event loop, in which a refresh of the model may take this label
  // away: the menu is not its child, and the label is asked after.
  QPointer<SelectableText> self(this);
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

}  // namespace vk
