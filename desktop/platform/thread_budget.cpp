#include "desktop/platform/thread_budget.h"

#include <malloc.h>

#include <QThreadPool>

namespace vk {

void applyThreadBudget() {
  // glibc gives each thread that allocates an arena of its own and reserves 64 MiB of
  // address space for each: most of the app's 750 MiB, for threads that allocate little
  // and rarely at once.
  ::mallopt(M_ARENA_MAX, 1);
  // Qt 6.4's raster engine splits a large fill over Qt's global pool and waits for the
  // pieces. The pool starts a thread per piece, up to one per core, each with an event
  // dispatcher and its descriptor, and lets it expire after 30 s idle: a pool thread that
  // cannot be started is never run and the paint waits for it for good, and one whose
  // dispatcher gets no descriptor ends the process. One thread, made at the first paint and
  // kept, takes the pieces in turn; the app's fills are small.
  QThreadPool* pool = QThreadPool::globalInstance();
  pool->setMaxThreadCount(1);
  pool->setExpiryTimeout(-1);
}

}  // namespace vk
