// What the app's threads cost the process, held low so that tight limits on address space
// and descriptors leave it room to run: one malloc arena for all threads, and one thread,
// kept for the app's life, in the Qt pool that the raster engine splits large fills over.
// Call once on the main thread, before any other thread starts.
#ifndef DESKTOP_PLATFORM_THREAD_BUDGET_H_
#define DESKTOP_PLATFORM_THREAD_BUDGET_H_

namespace vk {

void applyThreadBudget();

}  // namespace vk

#endif  // DESKTOP_PLATFORM_THREAD_BUDGET_H_
