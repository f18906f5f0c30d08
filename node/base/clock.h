// The daemon's view of time: wall time for time stamps, monotonic time for deadlines and
// periods, and a timed wait that a fake clock can drive. Implementations are thread-safe;
// any thread may call them.
#ifndef NODE_BASE_CLOCK_H_
#define NODE_BASE_CLOCK_H_

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace base {

using Duration = std::chrono::nanoseconds;
// Monotonic instants. Only differences and comparisons mean anything; a fake clock starts
// wherever its test wants.
using MonoTime = std::chrono::time_point<std::chrono::steady_clock, Duration>;

inline constexpr MonoTime kNoDeadline = MonoTime::max();

// t + d, saturating at kNoDeadline instead of overflowing (d must not be negative).
inline MonoTime AddSaturating(MonoTime t, Duration d) {
  if (d.count() > 0 && t > kNoDeadline - d) return kNoDeadline;
  return t + d;
}

// A point in wall-clock time as nanoseconds since the Unix epoch (UTC); spans the years 1678
// to 2262, plenty for a clock's reading (record times are Unix seconds, without that limit).
struct WallTime {
  std::int64_t unix_nanos = 0;

  static WallTime FromUnix(std::int64_t seconds, std::int64_t nanos = 0) {
    return WallTime{seconds * 1'000'000'000 + nanos};
  }
  // Whole seconds, rounded towards minus infinity (as Go's Time.Unix).
  std::int64_t UnixSeconds() const {
    std::int64_t s = unix_nanos / 1'000'000'000;
    return (unix_nanos % 1'000'000'000 < 0) ? s - 1 : s;
  }
  // The nanoseconds within the second, 0 to 999999999.
  std::int32_t Nanos() const {
    return static_cast<std::int32_t>(unix_nanos - UnixSeconds() * 1'000'000'000);
  }
  WallTime operator+(Duration d) const { return WallTime{unix_nanos + d.count()}; }
  friend auto operator<=>(const WallTime&, const WallTime&) = default;
};

class Clock {
 public:
  virtual ~Clock() = default;

  virtual WallTime Now() const = 0;
  virtual MonoTime MonoNow() const = 0;

  // Blocks until cv is notified or MonoNow() reaches deadline. lock must hold the mutex that
  // guards the waiter's condition and that notifiers take before notifying cv. May return
  // early (spuriously): callers re-check their condition and the time in a loop.
  virtual void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                         MonoTime deadline) const = 0;
};

// The operating system's clocks (CLOCK_REALTIME and the steady clock). Stateless; the
// instance lives for the whole program.
const Clock& RealClock();

// Blocks the calling thread for d as measured by clock (a fake clock must be advanced).
void SleepFor(const Clock& clock, Duration d);

}  // namespace base

#endif  // NODE_BASE_CLOCK_H_
