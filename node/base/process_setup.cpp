#include "node/base/process_setup.h"

#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace base {
namespace {

// Otherwise the first files opened (a lock file, a status document being written) would take
// the closed numbers, and log lines or a lock would end up there. open returns the lowest
// free number, so the closed ones are filled in order.
void fillClosedStandardFds() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lower ones are open by now, so this takes fd itself.
    if (::open("/dev/null", O_RDWR) != fd) std::_Exit(1);  // nothing is safe to open without it
  }
}

}  // namespace

sigset_t PrepareBackgroundProcess() {
  fillClosedStandardFds();
  // glibc gives each thread that allocates its own arena, up to eight per core, each keeping
  // its freed memory and its own partly used pages; these programs' threads mostly wait and
  // seldom allocate at the same time, so they share one.
#ifdef M_ARENA_MAX
  mallopt(M_ARENA_MAX, 1);
#endif
  signal(SIGPIPE, SIG_IGN);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  return set;
}

}  // namespace base
