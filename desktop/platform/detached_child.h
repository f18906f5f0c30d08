// A program the app starts for the desktop (an opener) and judges by how it ends, without
// ever keeping it: a short-lived intermediate, forked from the app, lets go of everything of
// the app's, starts the program, waits up to a patience for it and then ends, leaving one
// that still runs to the system. The app watches and reaps only the intermediate. Main
// thread only.
#ifndef DESKTOP_PLATFORM_DETACHED_CHILD_H_
#define DESKTOP_PLATFORM_DETACHED_CHILD_H_

#include <chrono>
#include <memory>
#include <string>

#include "desktop/platform/child_process.h"

namespace vk {

// What became of the program, as the intermediate's end tells it.
enum class DetachedVerdict {
  succeeded,     // it ended with status 0 within the patience
  failed,        // it ended otherwise, could not be started, or the intermediate was lost
  stillRunning,  // it still ran when the patience was over, and was let go
};

// Starts the intermediate for `spec`. The program gets /dev/null as its standard input and
// outputs, no other descriptor, every signal at its default disposition and none blocked,
// exactly the given environment. The intermediate ends within about `patience`; its
// `exited` tells the verdict through `detachedVerdict`. None, and the reason in `error`,
// when the intermediate could not be started.
std::unique_ptr<ChildProcess> startDetached(const ProcessSpec& spec,
                                            std::chrono::milliseconds patience, std::string* error);

DetachedVerdict detachedVerdict(const ExitStatus& intermediate);

}  // namespace vk

#endif  // DESKTOP_PLATFORM_DETACHED_CHILD_H_
