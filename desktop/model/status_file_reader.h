// The status document's reads, with their decode off the main thread: the file is read where
// the read is asked for (capped, never blocking on what stands at the path); bytes that are
// new go to a worker thread to be decoded, and each read's result comes back to the main
// thread in the order of the reads. The same bytes again, or no file, need no decode: most
// polls then cost no thread a wake-up but the poll's own. Create, use and destroy it on the
// main thread; the worker touches only the job handed over, and results cross by value.
#ifndef DESKTOP_MODEL_STATUS_FILE_READER_H_
#define DESKTOP_MODEL_STATUS_FILE_READER_H_

#include <QObject>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "desktop/core/node_status.h"
#include "desktop/platform/worker_thread.h"

namespace vk {

class StatusFileReader final : public QObject {
  Q_OBJECT

 public:
  struct Read {
    // False when the file held the very bytes of the read before: the status decoded from
    // them stands (a document near the cap takes tens of milliseconds to decode again).
    bool fresh = true;
    // When fresh: the document, or none for a file that is missing, unreadable or rejected.
    std::optional<NodeStatus> status;
    std::size_t size = 0;  // the bytes read; 0 when the read failed
  };
  using Decode = std::function<std::optional<NodeStatus>(std::string_view bytes)>;
  using Apply = std::function<void(Read)>;

  // Reads `path` up to `cap` bytes and decodes it with `decode` (NodeStatus::decode; it runs
  // on the worker). `apply` runs on the main thread, once for every read, in order.
  StatusFileReader(std::string path, std::size_t cap, Decode decode, Apply apply,
                   QObject* parent = nullptr);
  // Joins the worker; a read in progress ends first (it is bounded by the cap and never
  // blocks on the file), and its result is not applied.
  ~StatusFileReader() override;
  StatusFileReader(const StatusFileReader&) = delete;
  StatusFileReader& operator=(const StatusFileReader&) = delete;

  // Reads the file. Its result is applied before this returns when nothing is outstanding
  // and the file holds the bytes of the read before or none; otherwise it follows the reads
  // before it from the event loop, once decoded. A read still waiting for the worker is
  // replaced by this later one.
  void read();
  // A read has been asked for and its result has not been applied (or dropped) yet.
  bool busy() const { return m_worker.pending() > 0; }
  // The quit: no result is applied from now on and a waiting read is dropped. Returns at
  // once; a read in progress ends on its own, without its decode if that has not begun.
  void stop();

 private:
  // What the worker is given: the bytes of one read, to be decoded unless `same` (the bytes
  // of the read before), or none when the file could not be read.
  struct Job {
    std::optional<std::string> bytes;
    bool same = false;
  };
  // On the worker: takes up the job handed over and decodes it.
  Read decodeHandedOver(const std::stop_token& stop);

  const std::string m_path;
  const std::size_t m_cap;
  const Decode m_decode;
  const Apply m_apply;
  // Main thread only.
  bool m_stopped = false;
  // The bytes of the latest read, to know the same document again; none after a failed one.
  std::optional<std::string> m_last;

  std::mutex m_mutex;
  bool m_waiting = false;  // a job is handed over and the worker has not taken it up
  Job m_job;
  // Declared last, so it is joined before the members it uses go away.
  WorkerThread m_worker;
};

}  // namespace vk

#endif  // DESKTOP_MODEL_STATUS_FILE_READER_H_
