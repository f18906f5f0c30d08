/*
 * Makes margin-free box layouts with the given spacing, installed on the widget passed in; one
 * template serves both the column and the row.
 */
#include "desktop/views/components/stacks.h"

#include <QBoxLayout>
#include <QWidget>

namespace vk {
namespace {

template <typename Layout>
Layout* tight(QWidget* widget, int spacing) {
  auto* layout = new Layout(widget);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  return layout;
}

}  // namespace

QVBoxLayout* column(QWidget* widget, int spacing) { return tight<QVBoxLayout>(widget, spacing); }

QHBoxLayout* row(QWidget* widget, int spacing) { return tight<QHBoxLayout>(widget, spacing); }

}  // namespace vk
