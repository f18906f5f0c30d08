#include "desktop/platform/quit_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QPointer>
#include <QSocketNotifier>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace vk {
namespace {

constexpr std::array<int, 3> kQuitSignals = {SIGTERM, SIGINT, SIGHUP};

// A signal handler can reach no object, so the pipe's write end is the one process-wide
// value here; `g_handlersRunning` lets the destructor wait out a handler that is writing on
// another thread before the descriptor is closed and its number reused.
std::atomic<int> g_writeFd{-1};
std::atomic<int> g_handlersRunning{0};
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs lock-free atomics");

extern "C" void onQuitSignal(int signal) {
  g_handlersRunning.fetch_add(1);
  const int savedErrno = errno;
  const int fd = g_writeFd.load();
  if (fd >= 0) {
    const unsigned char byte = static_cast<unsigned char>(signal);
    // A full pipe drops the byte: a quit is already waiting to be read.
    [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
  }
  errno = savedErrno;
  g_handlersRunning.fetch_sub(1);
}

void setDisposition(int signal, void (*handler)(int)) {
  struct sigaction sa = {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = handler == SIG_DFL || handler == SIG_IGN ? 0 : SA_RESTART;
  ::sigaction(signal, &sa, nullptr);
}

}  // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
    // Without the pipe the signals keep their defaults: the app still ends on SIGTERM, only
    // not through its ordinary quit.
    std::perror("velmo-korvex: quit signals");
    return;
  }
  m_readFd = Fd(fds[0]);
  m_writeFd = Fd(fds[1]);
  int expected = -1;
  if (!g_writeFd.compare_exchange_strong(expected, m_writeFd.get())) {
    std::fputs("velmo-korvex: a second QuitSignals\n", stderr);
    std::abort();
  }
  m_notifier = new QSocketNotifier(m_readFd.get(), QSocketNotifier::Read, this);
  connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::drain);
  for (int signal : kQuitSignals) setDisposition(signal, onQuitSignal);
}

QuitSignals::~QuitSignals() {
  if (!m_writeFd.valid()) return;
  for (int signal : kQuitSignals) setDisposition(signal, SIG_DFL);
  g_writeFd.store(-1);
  while (g_handlersRunning.load() != 0) std::this_thread::yield();
  // The pipe itself closes after this, with no handler left to write into it.
  delete m_notifier;
}

void QuitSignals::drain() {
  // A receiver may delete this object on the first quit.
  const QPointer<QuitSignals> alive(this);
  std::array<unsigned char, 64> bytes;
  for (;;) {
    const ssize_t n = ::read(m_readFd.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (ssize_t i = 0; i < n; ++i) {
      Q_EMIT quitRequested(bytes[static_cast<std::size_t>(i)]);
      if (!alive) return;
    }
  }
}

void ignoreSigpipe() { setDisposition(SIGPIPE, SIG_IGN); }

}  // namespace vk
