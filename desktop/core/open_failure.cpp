/*
 * Gives each open failure target its headline and the noun that names its Copy button; the binding
 * and manage pages share the browser wording.
 */
#include "desktop/core/open_failure.h"

namespace vk {

std::string_view OpenFailure::headline() const {
  switch (target) {
    case Target::bindingPage:
    case Target::managePage:
      return "Could not open your browser. Open this address yourself:";
    case Target::log:
      return "Could not open the node log. Open this file yourself:";
    case Target::nodeFolder:
      return "Could not open the node folder. Open this folder yourself:";
  }
  // Reached only for a value outside the enum, which gets an empty view.
  return {};
}

std::string_view OpenFailure::copySubject() const {
  switch (target) {
    case Target::bindingPage:
    case Target::managePage:
      return "address";
    case Target::log:
      return "file path";
    case Target::nodeFolder:
      return "folder path";
  }
  return {};
}

}  // namespace vk
