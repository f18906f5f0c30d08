/*
 * Runs posted jobs on one thread, started on the first post, and hands each job's delivery back to
 * the main thread. `post` queues a job in the shared Queue and either notifies the running worker
 * or starts it. `work` pops jobs, runs each, queues its delivery and pings the ThreadWake, whose
 * `woken` signal runs `deliver` on the main thread. The thread holds the Queue too, so a thread
 * let go at the quit limit can outlive this object. `m_pending` counts a job from its post until
 * its delivery is taken or dropped.
 */
#include "desktop/platform/worker_thread.h"

#include <new>
#include <system_error>
#include <utility>

namespace vk {

WorkerThread::WorkerThread(QObject* parent)
    : WorkerThread(
          [](std::function<void(std::stop_token)> body) { return std::jthread(std::move(body)); },
          parent) {}

WorkerThread::WorkerThread(ThreadStarter start, QObject* parent)
    : QObject(parent), m_start(std::move(start)), m_queue(std::make_shared<Queue>()) {
  // The worker reaches the wake only through the queue, so the destructor can null it under
  // wakeMutex before letting the thread go.
  m_queue->wake = &m_wake;
  connect(&m_wake, &ThreadWake::woken, this, &WorkerThread::deliver);
}

WorkerThread::~WorkerThread() {
  m_stopped = true;
  m_thread.request_stop();
  // With no limit, m_thread's own destructor joins after this, so queued jobs still run to the
  // end.
  if (!m_quitLimit || !m_thread.joinable()) return;
  // A deadline already set by `stop` is kept: with a 2000 ms limit the wait ends 2000 ms after the
  // stop, not after this line.
  const auto deadline = quitDeadline();
  std::unique_lock lock(m_queue->mutex);
  if (m_queue->progressed.wait_until(lock, deadline, [&] { return m_queue->ended; })) return;
  // Held by a call that does not return (a file system that no longer answers): the
  // thread keeps only the queue, and wakes no one from now on.
  lock.unlock();
  {
    std::lock_guard wakeLock(m_queue->wakeMutex);
    m_queue->wake = nullptr;
  }
  m_thread.detach();
}

bool WorkerThread::post(Job job) {
  if (m_stopped || !m_wake.ok()) return false;
  {
    std::lock_guard lock(m_queue->mutex);
    m_queue->jobs.push_back(std::move(job));
    // Counted before the thread can see the job, so `waitForJobs` cannot see zero while it sits
    // queued.
    ++m_queue->unfinished;
  }
  if (m_thread.joinable()) {
    m_queue->posted.notify_one();
  } else {
    try {
      m_thread = m_start([queue = m_queue](std::stop_token stop) { work(queue, std::move(stop)); });
    } catch (const std::system_error&) {
      return dropUnstarted();
    } catch (const std::bad_alloc&) {
      return dropUnstarted();
    }
  }
  ++m_pending;
  return true;
}

bool WorkerThread::dropUnstarted() {
  // With no thread yet the job just queued is the only one: it goes like any failed post.
  std::lock_guard lock(m_queue->mutex);
  m_queue->unfinished -= m_queue->jobs.size();
  m_queue->jobs.clear();
  return false;
}

void WorkerThread::stop() {
  if (m_stopped) return;
  m_stopped = true;
  if (m_quitLimit) quitDeadline();
  {
    std::lock_guard lock(m_queue->mutex);
    // Dropped jobs never deliver, so both counts fall by the number still queued.
    m_pending -= m_queue->jobs.size();
    m_queue->unfinished -= m_queue->jobs.size();
    m_queue->jobs.clear();
  }
  m_queue->progressed.notify_all();
  m_thread.request_stop();
}

bool WorkerThread::waitForJobs(std::chrono::milliseconds limit) {
  std::unique_lock lock(m_queue->mutex);
  return m_queue->progressed.wait_for(lock, limit, [&] { return m_queue->unfinished == 0; });
}

std::chrono::steady_clock::time_point WorkerThread::quitDeadline() {
  if (!m_quitDeadline) m_quitDeadline = std::chrono::steady_clock::now() + *m_quitLimit;
  return *m_quitDeadline;
}

void WorkerThread::work(const std::shared_ptr<Queue>& queue, std::stop_token stop) {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(queue->mutex);
      queue->posted.wait(lock, stop, [&] { return !queue->jobs.empty(); });
      // The wait also returns on a stop request; jobs still queued then run anyway, and the thread
      // ends only on an empty queue.
      if (queue->jobs.empty()) {
        // Stopped, with nothing left to do.
        queue->ended = true;
        queue->progressed.notify_all();
        return;
      }
      job = std::move(queue->jobs.front());
      queue->jobs.pop_front();
    }
    // Outside the lock, so `post` and `deliver` on the main thread never wait for a long job.
    Delivery delivery = job(stop);
    {
      std::lock_guard lock(queue->mutex);
      queue->results.push_back(std::move(delivery));
      --queue->unfinished;
      queue->progressed.notify_all();
    }
    std::lock_guard wakeLock(queue->wakeMutex);
    if (queue->wake != nullptr) queue->wake->wake();
  }
}

void WorkerThread::deliver() {
  // Several wakes that come before one read are emitted once, so every result waiting is taken on
  // each call.
  for (;;) {
    Delivery delivery;
    {
      std::lock_guard lock(m_queue->mutex);
      if (m_queue->results.empty()) return;
      delivery = std::move(m_queue->results.front());
      m_queue->results.pop_front();
    }
    --m_pending;
    // After `stop` a delivery is still taken and counted down, but not run.
    if (!m_stopped && delivery) delivery();
  }
}

}  // namespace vk
