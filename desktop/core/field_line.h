// A label and its value, one row of a summary or diagnostics area (the contribution and
// owner panels' lines, a field list's rows). A plain value; any thread.
#ifndef DESKTOP_CORE_FIELD_LINE_H_
#define DESKTOP_CORE_FIELD_LINE_H_

#include <string>

namespace vk {

struct FieldLine {
  std::string label;
  std::string value;
  friend bool operator==(const FieldLine&, const FieldLine&) = default;
};

}  // namespace vk

#endif  // DESKTOP_CORE_FIELD_LINE_H_
