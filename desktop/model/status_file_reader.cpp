#include "desktop/model/status_file_reader.h"

#include <utility>

#include "desktop/platform/files.h"

namespace vk {

StatusFileReader::StatusFileReader(std::string path, std::size_t cap, Decode decode, Apply apply,
                                   QObject* parent)
    : QObject(parent),
      m_path(std::move(path)),
      m_cap(cap),
      m_decode(std::move(decode)),
      m_apply(std::move(apply)) {}

StatusFileReader::~StatusFileReader() = default;

void StatusFileReader::read() {
  if (m_stopped) return;
  FileRead file = readFileCapped(m_path, m_cap);
  Job job;
  // The daemon rewrites its document every 5 seconds and the poll reads every 2.
  job.same = file.bytes && file.bytes == m_last;
  if (!job.same) m_last = file.bytes;
  job.bytes = std::move(file.bytes);
  if (!busy() && (job.same || !job.bytes)) {
    // Nothing to decode and nothing before it to wait for.
    Read read;
    read.fresh = !job.same;
    read.size = job.bytes ? job.bytes->size() : 0;
    m_apply(std::move(read));
    return;
  }
  {
    std::lock_guard lock(m_mutex);
    const bool replacing = m_waiting;
    // The job it replaces may have held other bytes: these are decoded, not taken as same.
    if (replacing) job.same = false;
    m_job = std::move(job);
    m_waiting = true;
    if (replacing) return;
  }
  const bool posted = m_worker.post([this](std::stop_token stop) -> WorkerThread::Delivery {
    return [this, read = decodeHandedOver(stop)]() mutable { m_apply(std::move(read)); };
  });
  if (posted) return;
  {
    std::lock_guard lock(m_mutex);
    m_waiting = false;
    m_job = Job{};
  }
  // Without a descriptor to wake this thread by, no result could come back: the read counts
  // as one of a file that cannot be opened.
  m_apply(Read{});
}

void StatusFileReader::stop() {
  m_stopped = true;
  {
    std::lock_guard lock(m_mutex);
    m_waiting = false;
    m_job = Job{};
  }
  m_worker.stop();
}

StatusFileReader::Read StatusFileReader::decodeHandedOver(const std::stop_token& stop) {
  Job job;
  {
    std::lock_guard lock(m_mutex);
    m_waiting = false;
    job = std::move(m_job);
    m_job = Job{};
  }
  Read read;
  read.size = job.bytes ? job.bytes->size() : 0;
  read.fresh = !job.same;
  // At a quit nobody will look at the document.
  if (job.bytes && !job.same && !stop.stop_requested()) read.status = m_decode(*job.bytes);
  return read;
}

}  // namespace vk
