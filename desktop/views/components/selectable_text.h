// Outside text a person may want to copy (a daemon's message, an endpoint, an error): a
// selectable `TextLabel` whose copies go to the app's pasteboard. It wraps like every label,
// also inside runs too long for a line, so it never widens the window, and a copy gives the
// words exactly as written (see `TextLabel::Layout::selectable`). GUI thread only.
#ifndef DESKTOP_VIEWS_COMPONENTS_SELECTABLE_TEXT_H_
#define DESKTOP_VIEWS_COMPONENTS_SELECTABLE_TEXT_H_

#include <QString>

#include "desktop/views/components/text_label.h"

namespace vk {

class Pasteboard;

class SelectableText : public TextLabel {
  Q_OBJECT

 public:
  // `pasteboard` outlives the label. Body text unless the caller sets another font.
  SelectableText(Pasteboard& pasteboard, const QString& value, QWidget* parent = nullptr);
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_COMPONENTS_SELECTABLE_TEXT_H_
