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
      m_apply(std::move(apply)) {
  connect(&m_wake, &ThreadWake::woken, this, &StatusFileReader::deliver);
}

StatusFileReader::~StatusFileReader() = default;

void StatusFileReader::read() {
  if (m_stopped) return;
  if (!m_wake.ok()) {
    // Without a descriptor to wake this thread by, no result could come back: the read
    // counts as one of a file that cannot be opened, which it would be.
    m_apply(Read{});
    return;
  }
  {
    std::lock_guard lock(m_mutex);
    if (m_waiting) return;
    m_waiting = true;
  }
  ++m_outstanding;
  if (!m_worker.joinable()) {
    m_worker = std::jthread([this](std::stop_token stop) { work(std::move(stop)); });
  } else {
    m_asked.notify_one();
  }
}

void StatusFileReader::stop() {
  m_stopped = true;
  {
    std::lock_guard lock(m_mutex);
    if (m_waiting) --m_outstanding;
    m_waiting = false;
  }
  m_worker.request_stop();
}

void StatusFileReader::work(std::stop_token stop) {
  // The bytes of the read before, to know the same document again.
  std::optional<std::string> last;
  for (;;) {
    {
      std::unique_lock lock(m_mutex);
      if (!m_asked.wait(lock, stop, [this] { return m_waiting; }) || stop.stop_requested()) {
        return;
      }
      m_waiting = false;
    }
    FileRead file = readFileCapped(m_path, m_cap);
    Read read;
    read.size = file.bytes ? file.bytes->size() : 0;
    // The daemon rewrites its document every 5 seconds and the poll reads every 2.
    if (file.bytes && file.bytes == last) {
      read.fresh = false;
    } else {
      // At a quit nobody will look at the document.
      if (file.bytes && !stop.stop_requested()) read.status = m_decode(*file.bytes);
      last = std::move(file.bytes);
    }
    {
      std::lock_guard lock(m_mutex);
      m_done.push_back(std::move(read));
    }
    m_wake.wake();
  }
}

void StatusFileReader::deliver() {
  for (;;) {
    Read read;
    {
      std::lock_guard lock(m_mutex);
      if (m_done.empty()) return;
      read = std::move(m_done.front());
      m_done.pop_front();
    }
    --m_outstanding;
    if (!m_stopped) m_apply(std::move(read));
  }
}

}  // namespace vk
