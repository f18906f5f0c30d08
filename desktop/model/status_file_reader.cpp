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
  if (m_stopped || m_waiting.exchange(true)) return;
  const bool posted = m_worker.post([this](std::stop_token stop) -> WorkerThread::Delivery {
    return [this, read = readOnce(stop)]() mutable { m_apply(std::move(read)); };
  });
  if (posted) return;
  m_waiting = false;
  // Without a descriptor to wake this thread by, no result could come back: the read counts
  // as one of a file that cannot be opened, which it would be.
  m_apply(Read{});
}

void StatusFileReader::stop() {
  m_stopped = true;
  m_worker.stop();
}

StatusFileReader::Read StatusFileReader::readOnce(const std::stop_token& stop) {
  m_waiting = false;
  FileRead file = readFileCapped(m_path, m_cap);
  Read read;
  read.size = file.bytes ? file.bytes->size() : 0;
  // The daemon rewrites its document every 5 seconds and the poll reads every 2.
  if (file.bytes && file.bytes == m_last) {
    read.fresh = false;
  } else {
    // At a quit nobody will look at the document.
    if (file.bytes && !stop.stop_requested()) read.status = m_decode(*file.bytes);
    m_last = std::move(file.bytes);
  }
  return read;
}

}  // namespace vk
