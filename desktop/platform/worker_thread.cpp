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
    : QObject(parent), m_start(std::move(start)) {
  connect(&m_wake, &ThreadWake::woken, this, &WorkerThread::deliver);
}

WorkerThread::~WorkerThread() {
  m_stopped = true;
  m_thread.request_stop();
}

bool WorkerThread::post(Job job) {
  if (m_stopped || !m_wake.ok()) return false;
  {
    std::lock_guard lock(m_mutex);
    m_jobs.push_back(std::move(job));
  }
  if (m_thread.joinable()) {
    m_posted.notify_one();
  } else {
    try {
      m_thread = m_start([this](std::stop_token stop) { work(std::move(stop)); });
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
  std::lock_guard lock(m_mutex);
  m_jobs.clear();
  return false;
}

void WorkerThread::stop() {
  if (m_stopped) return;
  m_stopped = true;
  {
    std::lock_guard lock(m_mutex);
    m_pending -= m_jobs.size();
    m_jobs.clear();
  }
  m_thread.request_stop();
}

void WorkerThread::work(std::stop_token stop) {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(m_mutex);
      m_posted.wait(lock, stop, [this] { return !m_jobs.empty(); });
      if (m_jobs.empty()) return;  // stopped, with nothing left to do
      job = std::move(m_jobs.front());
      m_jobs.pop_front();
    }
    Delivery delivery = job(stop);
    {
      std::lock_guard lock(m_mutex);
      m_results.push_back(std::move(delivery));
    }
    m_wake.wake();
  }
}

void WorkerThread::deliver() {
  for (;;) {
    Delivery delivery;
    {
      std::lock_guard lock(m_mutex);
      if (m_results.empty()) return;
      delivery = std::move(m_results.front());
      m_results.pop_front();
    }
    --m_pending;
    if (!m_stopped && delivery) delivery();
  }
}

}  // namespace vk
