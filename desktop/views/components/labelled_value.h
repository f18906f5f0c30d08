// What a value widget offers the row that labels it: the row's label, so the widget's
// accessible name can say what the value is ("Node ID: 0x12ab…cdef"), and where its first
// line of text sits, so the label can stand on the same baseline. GUI thread.
#ifndef DESKTOP_VIEWS_COMPONENTS_LABELLED_VALUE_H_
#define DESKTOP_VIEWS_COMPONENTS_LABELLED_VALUE_H_

#include <QString>

namespace vk {

class LabelledValue {
 public:
  virtual ~LabelledValue() = default;
  virtual void setAccessibleLabel(const QString& label) = 0;
  // The distance from the widget's top to the baseline of its first line of text.
  virtual int firstBaseline() const = 0;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_COMPONENTS_LABELLED_VALUE_H_
