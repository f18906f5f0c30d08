// The plain stacks the views lay their pieces out in: a column or a row that fills its widget
// edge to edge (no margins of its own) with a given spacing. GUI thread only.
#ifndef DESKTOP_VIEWS_COMPONENTS_STACKS_H_
#define DESKTOP_VIEWS_COMPONENTS_STACKS_H_

class QHBoxLayout;
class QVBoxLayout;
class QWidget;

namespace vk {

// The layout of `widget`, which owns it; `spacing` pixels between its items.
QVBoxLayout* column(QWidget* widget, int spacing);
QHBoxLayout* row(QWidget* widget, int spacing);

}  // namespace vk

#endif  // DESKTOP_VIEWS_COMPONENTS_STACKS_H_
