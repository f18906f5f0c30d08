// The status document's reads off the main thread: a worker thread reads the file (capped,
// never blocking on what stands at the path) and decodes it, and each read's result is
// handed back to the main thread, in the order of the reads. Create, use and destroy it on
// the main thread; results cross by value.
#ifndef DESKTOP_MODEL_STATUS_FILE_READER_H_
#define DESKTOP_MODEL_STATUS_FILE_READER_H_

#include <QObject>
#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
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

  // Starts one read. While one runs, the next follows it; a read already waiting covers any
  // further request, since it reads the file afresh when it starts.
  void read();
  // A read has been asked for and its result has not been applied (or dropped) yet.
  bool busy() const { return m_worker.pending() > 0; }
  // The quit: no result is applied from now on and a waiting read is dropped. Returns at
  // once; a read in progress ends on its own, without its decode if that has not begun.
  void stop();

 private:
  // On the worker.
  Read readOnce(const std::stop_token& stop);

  const std::string m_path;
  const std::size_t m_cap;
  const Decode m_decode;
  const Apply m_apply;
  bool m_stopped = false;  // main thread only
  // A read is asked for and the worker has not taken it up.
  std::atomic<bool> m_waiting = false;
  // Worker only: the bytes of the read before, to know the same document again.
  std::optional<std::string> m_last;
  // Declared last, so it is joined before the members it uses go away.
  WorkerThread m_worker;
};

}  // namespace vk

#endif  // DESKTOP_MODEL_STATUS_FILE_READER_H_
