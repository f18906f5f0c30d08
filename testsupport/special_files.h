// What can stand where the app expects a regular file of its own, for the tests that plant
// each kind at a path and check that it is refused without blocking; and a watchdog that
// releases code stalled on a planted FIFO, so that a regression fails its test instead of
// hanging the test program. Used by one test thread; the watchdog runs a thread of its own.
#ifndef TESTSUPPORT_SPECIAL_FILES_H_
#define TESTSUPPORT_SPECIAL_FILES_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

enum class Planted {
  kFifo,
  kFolder,
  kDanglingLink,
  // A symbolic link to a regular file elsewhere, which the caller has prepared.
  kLinkToFile,
  // A symbolic link to a device: a node of the test's own beside the path where the test may
  // make one (as root), else /dev/zero. A regression that writes through the link as root
  // (a rename onto its target) then replaces the test's node, never the system's.
  kLinkToDevice,
};

// "a FIFO", "a folder", …, for the test's trace.
const char* NameOf(Planted kind);

// Every kind, for tables of cases.
inline constexpr Planted kEveryPlanted[] = {Planted::kFifo, Planted::kFolder,
                                            Planted::kDanglingLink, Planted::kLinkToFile,
                                            Planted::kLinkToDevice};

// Puts `kind` at `path`, where nothing may stand yet. A link to a file points at
// `elsewhere`; a dangling link points at `elsewhere` too, which must not exist. False (with
// errno) on failure.
bool Plant(Planted kind, const std::string& path, const std::string& elsewhere = "");

// Whatever stands at `path` (a link itself, not its target) goes, with a device node planted
// for it, so a case can plant the next kind.
void Unplant(const std::string& path);

// What stands at `path`, for comparing before and after, found without blocking: "nothing",
// "fifo", "folder", "device" or "file " and the content, after "link to <target>: " for a
// link.
std::string Describe(const std::string& path);

// Generous enough for any load: the calls it guards return in microseconds.
inline constexpr std::chrono::milliseconds kBlockLimit(5000);

// Watches the code that runs while it lives. When it is still alive after `limit`, it
// `Fired` and from then on calls `release` every 100 ms until it goes; ReleaseFifo is the
// usual release.
class Watchdog {
 public:
  explicit Watchdog(std::function<void()> release, std::chrono::milliseconds limit = kBlockLimit);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  bool Fired() const { return fired_; }

 private:
  std::function<void()> release_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  std::atomic<bool> fired_{false};
  std::thread thread_;
};

// Opens the FIFO at `path` for reading and writing for a moment and closes it again: an
// open() blocked on it returns, and a read() then meets the end of the data. A write after it
// fails with EPIPE (SIGPIPE is ignored from the first release on).
void ReleaseFifo(const std::string& path);

}  // namespace testsupport

#endif  // TESTSUPPORT_SPECIAL_FILES_H_
