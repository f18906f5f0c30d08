/*
 * A selectable text label set in the body font, handed the given pasteboard.
 */
#include "desktop/views/selectable_text.h"

#include "desktop/views/typography.h"

namespace vk {

SelectableText::SelectableText(Pasteboard& pasteboard, const QString& value, QWidget* parent)
    : TextLabel(value, Layout::selectable, pasteboard, parent) {
  setFont(textFont(TextStyle::body));
}

}  // namespace vk
