#include "desktop/platform/exit_guard.h"

#include <QtGlobal>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <utility>

namespace vk {

// exit(), std::terminate and Qt hand their handlers no context, so the armed guard and the
// handlers these replaced are the one process-wide state here. Made on the first guard and
// never destroyed: exit() runs its handlers while static objects are being destroyed.
struct ExitHooks {
  std::mutex mutex;
  std::condition_variable changed;
  ExitGuard* armed = nullptr;  // under mutex
  std::terminate_handler previousTerminate = nullptr;
  QtMessageHandler previousMessages = nullptr;

  static ExitHooks* install();
  static void lastChance();
};

namespace {

std::atomic<ExitHooks*> g_hooks{nullptr};

void onExit() { ExitHooks::lastChance(); }

[[noreturn]] void onTerminate() {
  ExitHooks::lastChance();
  // The default handler says which exception it was, and aborts.
  if (const std::terminate_handler previous = g_hooks.load()->previousTerminate) previous();
  std::abort();
}

void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  g_hooks.load()->previousMessages(type, context, text);
  // Qt aborts once this returns.
  if (type == QtFatalMsg) ExitHooks::lastChance();
}

}  // namespace

ExitHooks* ExitHooks::install() {
  auto* hooks = new ExitHooks;
  g_hooks.store(hooks);
  hooks->previousTerminate = std::set_terminate(onTerminate);
  hooks->previousMessages = qInstallMessageHandler(onMessage);
  std::atexit(onExit);
  return hooks;
}

void ExitHooks::lastChance() {
  ExitHooks* hooks = g_hooks.load();
  std::unique_lock lock(hooks->mutex);
  ExitGuard* guard = hooks->armed;
  if (guard == nullptr) return;
  if (std::this_thread::get_id() == guard->m_owner) {
    lock.unlock();
    // Only this thread destroys the guard, so it outlives the call; a work already under
    // way on this thread (the exit came from inside it) is not begun again.
    guard->run();
    return;
  }
  // The work's state belongs to the main thread: it runs there, woken from here. Without a
  // wake only a quit already under way can finish it.
  if (!guard->m_wake.ok() && guard->m_phase == ExitGuard::Phase::idle) return;
  ++guard->m_waiting;
  guard->m_wake.wake();
  // Bounded: the main thread may be the one waiting for this thread.
  hooks->changed.wait_for(lock, guard->m_patience,
                          [guard] { return guard->m_phase == ExitGuard::Phase::done; });
  --guard->m_waiting;
  hooks->changed.notify_all();
}

ExitGuard::ExitGuard(std::function<void()> work, std::chrono::milliseconds patience)
    : m_work(std::move(work)), m_patience(patience), m_owner(std::this_thread::get_id()) {
  static ExitHooks* const hooks = ExitHooks::install();
  QObject::connect(&m_wake, &ThreadWake::woken, &m_wake, [this] { run(); });
  std::lock_guard lock(hooks->mutex);
  if (hooks->armed != nullptr) {
    std::fputs("velmo-korvex: a second ExitGuard\n", stderr);
    std::abort();
  }
  hooks->armed = this;
}

ExitGuard::~ExitGuard() {
  ExitHooks* hooks = g_hooks.load();
  std::unique_lock lock(hooks->mutex);
  hooks->armed = nullptr;
  hooks->changed.wait(lock, [this] { return m_waiting == 0; });
}

void ExitGuard::run() {
  ExitHooks* hooks = g_hooks.load();
  {
    std::lock_guard lock(hooks->mutex);
    if (m_phase != Phase::idle) return;
    m_phase = Phase::running;
  }
  // Called from exit handlers and from std::terminate, where a throw would end the process
  // with the work half done.
  try {
    m_work();
  } catch (...) {
  }
  {
    std::lock_guard lock(hooks->mutex);
    m_phase = Phase::done;
  }
  hooks->changed.notify_all();
}

}  // namespace vk
