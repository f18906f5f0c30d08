// What the desktop could not open when the user asked (the binding or manage page in the
// browser, the node log, the node folder), with the address to open by hand. The screen
// where it was asked shows it in place of the browser or file manager. Pure, any thread.
#ifndef DESKTOP_CORE_OPEN_FAILURE_H_
#define DESKTOP_CORE_OPEN_FAILURE_H_

#include <string>
#include <string_view>

namespace vk {

struct OpenFailure {
  enum class Target { bindingPage, managePage, log, nodeFolder };
  Target target;
  // The web address, or the file or folder path.
  std::string address;
  friend bool operator==(const OpenFailure&, const OpenFailure&) = default;

  // The line above the address: "Could not open your browser. Open this address yourself:"
  // for a page, the same form for the log and the folder.
  std::string_view headline() const;
  // What the address's Copy button copies, in its name for assistive technology.
  std::string_view copySubject() const;
};

}  // namespace vk

#endif  // DESKTOP_CORE_OPEN_FAILURE_H_
