// A file system that lags, for the app's whole-program tests and benchmarks: preloaded into
// the app (LD_PRELOAD), it makes every read(2) of a file whose path ends with
// $VK_SLOW_READS_PATH take $VK_SLOW_READS_MS milliseconds longer, as a FUSE pass-through or a
// network home does when its server is slow. It knows such a file by the descriptor that an
// open of that path returned, until it is closed. Built without sanitizers, so that any process it
// reaches can load it; it touches nothing but the calls it wraps.
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr int kMaxFd = 4096;
std::atomic<bool> g_slow[kMaxFd];

bool matches(const char* path) {
  const char* suffix = std::getenv("VK_SLOW_READS_PATH");
  if (path == nullptr || suffix == nullptr || *suffix == '\0') return false;
  const std::size_t n = std::strlen(path);
  const std::size_t m = std::strlen(suffix);
  return n >= m && std::strcmp(path + n - m, suffix) == 0;
}

int remember(int fd, const char* path) {
  if (fd >= 0 && fd < kMaxFd) g_slow[fd] = matches(path);
  return fd;
}

void lag(int fd) {
  if (fd < 0 || fd >= kMaxFd || !g_slow[fd]) return;
  const char* ms = std::getenv("VK_SLOW_READS_MS");
  const long millis = ms != nullptr ? std::atol(ms) : 0;
  timespec left{millis / 1000, (millis % 1000) * 1000000};
  while (::nanosleep(&left, &left) != 0) {
  }
}

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

// The app opens its files with open(2) alone (desktop/platform/files.cpp).
int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? va_arg(args, int) : 0;
  va_end(args);
  static auto real = next<int (*)(const char*, int, ...)>("open");
  return remember(real(path, flags, mode), path);
}

// A descriptor closed may come back for a socket or a pipe, which must not lag.
int close(int fd) {
  static auto real = next<int (*)(int)>("close");
  if (fd >= 0 && fd < kMaxFd) g_slow[fd] = false;
  return real(fd);
}

ssize_t read(int fd, void* buffer, size_t count) {
  static auto real = next<ssize_t (*)(int, void*, size_t)>("read");
  lag(fd);
  return real(fd, buffer, count);
}

}  // extern "C"
