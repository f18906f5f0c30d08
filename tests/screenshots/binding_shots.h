// The screenshot states of the Overview and Contribution tabs, the Velmo ID section, the
// binding confirmation sheet, the leave confirmation and the tray menu's lines, rendered
// into the screenshot program's folder. GUI thread.
#ifndef TESTS_SCREENSHOTS_BINDING_SHOTS_H_
#define TESTS_SCREENSHOTS_BINDING_SHOTS_H_

#include <QDir>

namespace vkshots {

// False when a picture could not be rendered or written.
bool renderBindingShots(const QDir& out);

}  // namespace vkshots

#endif  // TESTS_SCREENSHOTS_BINDING_SHOTS_H_
