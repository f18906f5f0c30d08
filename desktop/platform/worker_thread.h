// One thread for work the main thread hands off: jobs run on the worker one at a time, in
// the order they were posted, and what each job hands back runs on the main thread in the
// same order. Data crosses by value inside the closures, under this object's lock, and the
// main thread is woken through a ThreadWake, never through Qt's event queue. Create, use and
// destroy it on the main thread; jobs see only what they captured.
#ifndef DESKTOP_PLATFORM_WORKER_THREAD_H_
#define DESKTOP_PLATFORM_WORKER_THREAD_H_

#include <QObject>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "desktop/platform/thread_wake.h"

namespace vk {

class WorkerThread final : public QObject {
  Q_OBJECT

 public:
  // Runs on the main thread, after its job.
  using Delivery = std::function<void()>;
  // Runs on the worker; `stop` is requested at the quit, so a long job may end early. An
  // empty delivery hands nothing back.
  using Job = std::function<Delivery(std::stop_token stop)>;
  // Starts the thread that runs `body`, or throws std::system_error as std::jthread does
  // when the system has no thread to give (no memory for its stack, the user's process
  // limit). Tests stand in one that fails.
  using ThreadStarter = std::function<std::jthread(std::function<void(std::stop_token)> body)>;

  explicit WorkerThread(QObject* parent = nullptr);
  explicit WorkerThread(ThreadStarter start, QObject* parent = nullptr);
  // Joins the thread: jobs posted and not dropped by `stop` still run, with their stop token
  // requested (jobs must be bounded), and nothing more is delivered. With a quit limit, the
  // wait ends there (see setQuitLimit).
  ~WorkerThread() override;
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Queues `job`; the thread starts with the first one. False, and the job never runs, once
  // stopped, when no descriptor was left to wake the main thread by, or when the thread
  // could not be started (a later post tries again).
  [[nodiscard]] bool post(Job job);
  // Jobs posted whose delivery has not run (or been dropped) yet.
  std::size_t pending() const { return m_pending; }
  // The quit: jobs not yet begun are dropped, nothing is delivered from now on, and the job
  // in progress sees its stop token. Returns at once.
  void stop();

  // For jobs that a file system may hold for good (a hung network home): from the quit on
  // (`stop`, or else the destruction) the thread is waited for at most `limit`; a job still
  // running then is left to end on the thread, which is let go with the jobs queued behind
  // it. Such jobs, and their deliveries, must then own all they touch (shared or copied
  // state; a pointer to the poster only carried, for the delivery).
  void setQuitLimit(std::chrono::milliseconds limit) { m_quitLimit = limit; }
  // Blocks up to `limit` until every job posted so far has run (their deliveries still come
  // from the event loop); true when they all ran.
  bool waitForJobs(std::chrono::milliseconds limit);

 private:
  // False, for a post whose thread could not be started.
  bool dropUnstarted();
  // What the thread shares with this object. The thread holds it too, so that a thread let
  // go at the quit limit never touches this object after it has gone.
  struct Queue {
    std::mutex mutex;
    std::condition_variable_any posted;
    std::condition_variable progressed;  // a job ran, or the thread ended
    std::deque<Job> jobs;                // not yet begun, oldest first
    std::deque<Delivery> results;        // done and not yet delivered, oldest first
    std::size_t unfinished = 0;          // posted and not yet run (nor dropped)
    bool ended = false;                  // the thread has returned
    // Apart from `mutex`, so that the main thread, woken, never waits for the worker that
    // woke it to let the queue go.
    std::mutex wakeMutex;
    ThreadWake* wake = nullptr;  // none once the thread was let go
  };
  static void work(const std::shared_ptr<Queue>& queue, std::stop_token stop);
  void deliver();
  // The quit's deadline, set on the first call.
  std::chrono::steady_clock::time_point quitDeadline();

  // Main thread only.
  ThreadStarter m_start;
  std::size_t m_pending = 0;
  bool m_stopped = false;
  std::optional<std::chrono::milliseconds> m_quitLimit;
  std::optional<std::chrono::steady_clock::time_point> m_quitDeadline;
  ThreadWake m_wake;

  std::shared_ptr<Queue> m_queue;
  // Declared last, so it is joined before the members it uses go away.
  std::jthread m_thread;
};

}  // namespace vk

#endif  // DESKTOP_PLATFORM_WORKER_THREAD_H_
