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
  return {};
}

std::string_view OpenFailure::copyName() const {
  switch (target) {
    case Target::bindingPage:
    case Target::managePage:
      return "Copy address";
    case Target::log:
      return "Copy file path";
    case Target::nodeFolder:
      return "Copy folder path";
  }
  return {};
}

}  // namespace vk
