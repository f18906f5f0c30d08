#include "desktop/platform/worker_thread.h"

#include <utility>

namespace vk {

WorkerThread::WorkerThread(QObject* parent) : QObject(parent) {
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
  ++m_pending;
  if (!m_thread.joinable()) {
    m_thread = std::jthread([this](std::stop_token stop) { work(std::move(stop)); });
  } else {
    m_posted.notify_one();
  }
  return true;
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
