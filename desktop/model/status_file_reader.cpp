#include "desktop/model/status_file_reader.h"

#include <utility>

namespace vk {
namespace {

std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

StatusFileReader::StatusFileReader(std::string path, std::size_t cap, Decode decode, Apply apply,
                                   QObject* parent)
    : StatusFileReader(std::move(path), cap, std::move(decode), std::move(apply), Seams{}, parent) {
}

StatusFileReader::StatusFileReader(std::string path, std::size_t cap, Decode decode, Apply apply,
                                   Seams seams, QObject* parent)
    : QObject(parent),
      m_apply(std::move(apply)),
      m_shared(std::make_shared<Shared>(Shared{path, folderOf(path), cap, std::move(decode),
                                               std::move(seams.readFile), std::move(seams.watch),
                                               std::nullopt})) {
  m_worker.setQuitLimit(seams.quitLimit);
}

StatusFileReader::~StatusFileReader() = default;

void StatusFileReader::read() {
  if (m_stopped) return;
  if (busy()) {
    m_again = true;
    return;
  }
  start();
}

void StatusFileReader::readIfChanged(bool changed) {
  if (m_stopped) return;
  // A failed read is read again: a file that appears is told of, but not one that a
  // change of mode or of a folder above has made readable.
  if (changed || busy() || m_lastSize == 0) return read();
  Read same;
  same.fresh = false;
  same.size = m_lastSize;
  m_apply(std::move(same));
}

void StatusFileReader::start() {
  const bool posted =
      m_worker.post([this, shared = m_shared](std::stop_token stop) -> WorkerThread::Delivery {
        // At a quit nobody will look at the document.
        if (stop.stop_requested()) return {};
        return [this, read = readOnce(*shared, stop)]() mutable { finish(std::move(read)); };
      });
  if (posted) return;
  // Without a descriptor to wake this thread by, no result could come back: the read counts
  // as one of a file that cannot be opened.
  finish(Read{});
}

void StatusFileReader::finish(Read read) {
  m_lastSize = read.size;
  const bool again = std::exchange(m_again, false);
  m_apply(std::move(read));
  if (again && !m_stopped && !busy()) start();
}

void StatusFileReader::stop() {
  m_stopped = true;
  m_again = false;
  m_worker.stop();
}

StatusFileReader::Read StatusFileReader::readOnce(Shared& shared, const std::stop_token& stop) {
  // The watch comes first, so a change made while the file is read is told at the next look.
  if (shared.watch && !shared.watch->watching()) shared.watch->watch(shared.folder);
  FileRead file = shared.readFile ? shared.readFile(shared.path, shared.cap)
                                  : readFileCapped(shared.path, shared.cap);
  Read read;
  read.size = file.bytes ? file.bytes->size() : 0;
  // The daemon rewrites its document every 5 seconds and the start-up reads every 0.2.
  read.fresh = !(file.bytes && file.bytes == shared.last);
  if (read.fresh) shared.last = std::move(file.bytes);
  if (read.fresh && shared.last && !stop.stop_requested())
    read.status = shared.decode(*shared.last);
  return read;
}

}  // namespace vk
