// The process set-up of a program that runs for a long time in the background (the daemon,
// and the benchmark that measures its libraries' floor the same way): done first in main,
// before any thread starts or any file is opened.
#ifndef NODE_BASE_PROCESS_SETUP_H_
#define NODE_BASE_PROCESS_SETUP_H_

#include <signal.h>

namespace base {

// Puts /dev/null on each of standard input, output and error the parent left closed (so the
// first files opened later do not take those numbers), has every thread share one malloc
// arena, ignores SIGPIPE (a write to a closed pipe or connection fails with EPIPE instead)
// and blocks SIGINT and SIGTERM, so that threads started later inherit the mask and only a
// thread that waits for them takes them. Returns the blocked set, for sigwait.
sigset_t PrepareBackgroundProcess();

}  // namespace base

#endif  // NODE_BASE_PROCESS_SETUP_H_
