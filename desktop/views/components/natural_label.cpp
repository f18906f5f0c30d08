#include "desktop/views/components/natural_label.h"

namespace vk {

NaturalLabel::NaturalLabel(const QString& text, QWidget* parent)
    : TextLabel(text, Layout::wrap, parent) {}

QSize NaturalLabel::sizeHint() const {
  const QMargins m = contentsMargins();
  // The words as given: the break marks of the shown text take no room.
  const int width =
      fontMetrics().horizontalAdvance(boundedText(value())) + m.left() + m.right() + 1;
  return {width, heightForWidth(width)};
}

}  // namespace vk
