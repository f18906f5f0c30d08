/*
 * Real clocks read the standard system and steady clocks. The fake keeps each time as an atomic
 * nanosecond count, with wall time from the constructor and monotonic time from zero, so any
 * thread reads whole values while the test moves them.
 */
#include "desktop/platform/clock.h"

namespace vk {

std::chrono::system_clock::time_point RealClock::now() const {
  return std::chrono::system_clock::now();
}

std::chrono::steady_clock::time_point RealClock::monotonicNow() const {
  return std::chrono::steady_clock::now();
}

FakeClock::FakeClock(std::chrono::system_clock::time_point wall)
    : m_wallNs(
          std::chrono::duration_cast<std::chrono::nanoseconds>(wall.time_since_epoch()).count()) {}

std::chrono::system_clock::time_point FakeClock::now() const {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::nanoseconds(m_wallNs.load())));
}

std::chrono::steady_clock::time_point FakeClock::monotonicNow() const {
  return std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::nanoseconds(m_monoNs.load())));
}

// Both counts move by the same `d`, so an elapsed-time limit on the monotonic clock sees exactly
// `d` pass.
void FakeClock::advance(std::chrono::nanoseconds d) {
  m_wallNs += d.count();
  m_monoNs += d.count();
}

void FakeClock::setWall(std::chrono::system_clock::time_point wall) {
  // The monotonic count stays as it is, so a wall jump fires no time-out.
  m_wallNs = std::chrono::duration_cast<std::chrono::nanoseconds>(wall.time_since_epoch()).count();
}

}  // namespace vk
