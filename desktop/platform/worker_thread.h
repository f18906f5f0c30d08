// One thread for work the main thread hands off: jobs run on the worker one at a time, in
// the order they were posted, and what each job hands back runs on the main thread in the
// same order. Data crosses by value inside the closures, under this object's lock, and the
// main thread is woken through a ThreadWake, never through Qt's event queue. Create, use and
// destroy it on the main thread; jobs see only what they captured.
#ifndef DESKTOP_PLATFORM_WORKER_THREAD_H_
#define DESKTOP_PLATFORM_WORKER_THREAD_H_

#include <QObject>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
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
  // requested (jobs must be bounded), and nothing more is delivered.
  ~WorkerThread() override;
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  // Queues `job`; the thread starts with the first one. False, and the job never runs, once
  // stopped, when no descriptor was left to wake the main thread by, or when the thread
  // could not be started (a later post tries again).
  bool post(Job job);
  // Jobs posted whose delivery has not run (or been dropped) yet.
  std::size_t pending() const { return m_pending; }
  // The quit: jobs not yet begun are dropped, nothing is delivered from now on, and the job
  // in progress sees its stop token. Returns at once.
  void stop();

 private:
  // False, for a post whose thread could not be started.
  bool dropUnstarted();
  void work(std::stop_token stop);
  void deliver();

  // Main thread only.
  ThreadStarter m_start;
  std::size_t m_pending = 0;
  bool m_stopped = false;
  ThreadWake m_wake;

  std::mutex m_mutex;
  std::condition_variable_any m_posted;
  std::deque<Job> m_jobs;          // not yet begun, oldest first
  std::deque<Delivery> m_results;  // done and not yet delivered, oldest first
  // Declared last, so it is joined before the members it uses go away.
  std::jthread m_thread;
};

}  // namespace vk

#endif  // DESKTOP_PLATFORM_WORKER_THREAD_H_
