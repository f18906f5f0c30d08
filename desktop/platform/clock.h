// The app's two clocks behind one seam: wall time for what is shown and stamped, the
// monotonic clock for every elapsed-time limit (so setting the clock neither stalls nor
// fires a time-out). Real and fake forms; the fake is for tests and is advanced by hand.
// Any thread may read a clock; the fake is set from the test's thread.
#ifndef DESKTOP_PLATFORM_CLOCK_H_
#define DESKTOP_PLATFORM_CLOCK_H_

#include <atomic>
#include <chrono>
#include <cstdint>

namespace vk {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point now() const = 0;
  virtual std::chrono::steady_clock::time_point monotonicNow() const = 0;
};

class RealClock final : public Clock {
 public:
  std::chrono::system_clock::time_point now() const override;
  std::chrono::steady_clock::time_point monotonicNow() const override;
};

// Starts at the given wall time; `advance` moves both clocks, `setWall` only the wall clock
// (as a user who changes the date does).
class FakeClock final : public Clock {
 public:
  explicit FakeClock(
      std::chrono::system_clock::time_point wall =
          std::chrono::system_clock::time_point(std::chrono::seconds(1'800'000'000)));
  std::chrono::system_clock::time_point now() const override;
  std::chrono::steady_clock::time_point monotonicNow() const override;
  void advance(std::chrono::nanoseconds d);
  void setWall(std::chrono::system_clock::time_point wall);

 private:
  std::atomic<std::int64_t> m_wallNs;
  std::atomic<std::int64_t> m_monoNs{0};
};

}  // namespace vk

#endif  // DESKTOP_PLATFORM_CLOCK_H_
