// Outside text a person may want to copy (a daemon's message, an endpoint, an error): it
// wraps like every label, also inside runs too long for a line, so it never widens the
// window; it can be selected, and a copy gives the words exactly as written, without the
// break marks the wrapping added, and the whole rest of a value shown cut at the display
// bound when the selection takes in its "…". GUI thread only.
#ifndef DESKTOP_VIEWS_SELECTABLE_TEXT_H_
#define DESKTOP_VIEWS_SELECTABLE_TEXT_H_

#include <QString>

#include "desktop/views/text_label.h"

namespace vk {

class Pasteboard;

class SelectableText : public TextLabel {
  Q_OBJECT

 public:
  // `pasteboard` outlives the label. Body text unless the caller sets another font.
  SelectableText(Pasteboard& pasteboard, const QString& value, QWidget* parent = nullptr);

  // The selected part of the value as written (to its end when the selection reaches the
  // "…" of a cut value); "" without a selection.
  QString selectedValue() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void copySelection();

  Pasteboard& m_pasteboard;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_SELECTABLE_TEXT_H_
