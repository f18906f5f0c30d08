/*
 * A selectable TextLabel whose copies go to the given pasteboard, set in body text.
 */
#include "desktop/views/components/selectable_text.h"

#include "desktop/views/components/typography.h"

namespace vk {

SelectableText::SelectableText(Pasteboard& pasteboard, const QString& value, QWidget* parent)
    : TextLabel(value, Layout::selectable, pasteboard, parent) {
  setFont(textFont(TextStyle::body));
}

}  // namespace vk
