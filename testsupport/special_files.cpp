/*
 * Plants FIFOs, folders and symbolic links at a path for tests, removes them again, and describes
 * what stands there while opening only regular files. Watchdog runs a thread that waits out a
 * limit and then calls its release callback every 100 ms until destroyed; ReleaseFifo is such a
 * callback.
 */
#include "testsupport/special_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>

#include "testsupport/temp_dir.h"

namespace testsupport {

namespace {

constexpr const char* kOwnDevice = ".zero";

// The device a link planted at `path` leads to.
std::string deviceFor(const std::string& path) {
  const std::string own = path + kOwnDevice;
  // Making a device node needs privilege; without it the link goes to the system's /dev/zero
  // instead.
  if (::mknod(own.c_str(), S_IFCHR | 0666, ::makedev(1, 5)) != 0) return "/dev/zero";
  // A file system mounted without devices refuses to open it: the system's it is, then.
  const int fd = ::open(own.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    ::unlink(own.c_str());
    return "/dev/zero";
  }
  ::close(fd);
  return own;
}

}  // namespace

const char* NameOf(Planted kind) {
  switch (kind) {
    case Planted::kFifo:
      return "a FIFO";
    case Planted::kFolder:
      return "a folder";
    case Planted::kDanglingLink:
      return "a dangling link";
    case Planted::kLinkToFile:
      return "a link to a file elsewhere";
    case Planted::kLinkToDevice:
      return "a link to a device";
  }
  return "?";
}

bool Plant(Planted kind, const std::string& path, const std::string& elsewhere) {
  switch (kind) {
    case Planted::kFifo:
      return ::mkfifo(path.c_str(), 0600) == 0;
    case Planted::kFolder:
      return ::mkdir(path.c_str(), 0700) == 0;
    case Planted::kDanglingLink:
      return ::symlink((elsewhere.empty() ? path + ".gone" : elsewhere).c_str(), path.c_str()) == 0;
    case Planted::kLinkToFile:
      return ::symlink(elsewhere.c_str(), path.c_str()) == 0;
    case Planted::kLinkToDevice:
      return ::symlink(deviceFor(path).c_str(), path.c_str()) == 0;
  }
  return false;
}

void Unplant(const std::string& path) {
  std::error_code ec;
  // remove_all does not follow a symbolic link, so a planted link goes without its target, and the
  // own device node beside the path goes too.
  std::filesystem::remove_all(path, ec);
  std::filesystem::remove(path + kOwnDevice, ec);
}

std::string Describe(const std::string& path) {
  struct stat st {};
  // lstat comes first, so a FIFO or folder is named before anything follows it, and only a regular
  // file is ever opened.
  if (::lstat(path.c_str(), &st) != 0) return "nothing";
  if (S_ISFIFO(st.st_mode)) return "fifo";
  if (S_ISDIR(st.st_mode)) return "folder";
  std::string out;
  if (S_ISLNK(st.st_mode)) out = "link to " + std::filesystem::read_symlink(path).string() + ": ";
  if (::stat(path.c_str(), &st) != 0) return out + "nothing";
  if (S_ISFIFO(st.st_mode)) return out + "fifo";
  if (!S_ISREG(st.st_mode)) return out + "device";
  return out + "file " + ReadText(path);
}

Watchdog::Watchdog(std::function<void()> release, std::chrono::milliseconds limit)
    : release_(std::move(release)) {
  thread_ = std::thread([this, limit] {
    std::unique_lock lock(mutex_);
    // Returns at once when the destructor set done_ before the limit ran out.
    if (wake_.wait_for(lock, limit, [this] { return done_; })) return;
    fired_ = true;
    while (!done_) {
      // The lock is dropped while release_ runs so the destructor can set done_; the destructor
      // then waits out the current call, and the join ends the loop.
      lock.unlock();
      release_();
      lock.lock();
      wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return done_; });
    }
  });
}

Watchdog::~Watchdog() {
  {
    std::lock_guard lock(mutex_);
    done_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void ReleaseFifo(const std::string& path) {
  // The code under test may write into the FIFO once it is let go; that must fail the test,
  // not end the test program.
  ::signal(SIGPIPE, SIG_IGN);
  // Opened for reading and writing, the FIFO gains both a reader and a writer, so a blocked open()
  // in the code under test returns for either end. The 20 ms give it time to do so before the
  // close leaves no writer.
  const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ::close(fd);
}

}  // namespace testsupport
