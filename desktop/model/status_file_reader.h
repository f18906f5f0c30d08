// The status document's reads, off the main thread: each read opens, reads (capped, never
// blocking on what stands at the path) and, when its bytes are new, decodes the file on a
// worker of its own, and its result comes back to the main thread in the order of the reads.
// One read at a time: a read asked for while one is under way follows it, however many were
// asked meanwhile, so a slow file system (a network home whose server lags) holds no thread
// but the worker and the last document stays shown. A timer's read is told by the caller's
// watch of the folder whether the file changed: one the kernel saw no change of is the last
// document again, known without touching the file or waking the worker. Create, use and
// destroy it on the main thread; the worker touches only what each job took along, and
// results cross by value.
#ifndef DESKTOP_MODEL_STATUS_FILE_READER_H_
#define DESKTOP_MODEL_STATUS_FILE_READER_H_

#include <QObject>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "desktop/core/node_status.h"
#include "desktop/platform/files.h"
#include "desktop/platform/folder_watch.h"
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
  // How the worker takes the file in: readFileCapped, unless a test stands in a slow disk.
  using ReadFile = std::function<FileRead(const std::string& path, std::size_t cap)>;
  struct Seams {
    ReadFile readFile;  // none: readFileCapped
    // The watch of the file's folder that `readIfChanged` is told from; each read (re)sets
    // it up first when it stands no longer. None: no watch is kept up.
    std::shared_ptr<FolderWatch> watch;
    // How long the reader's end waits for a read the file system holds (see
    // WorkerThread::setQuitLimit).
    std::chrono::milliseconds quitLimit{2000};
  };

  // Reads `path` up to `cap` bytes and decodes it with `decode` (NodeStatus::decode; it runs
  // on the worker). `apply` runs on the main thread, once for every read, in order.
  StatusFileReader(std::string path, std::size_t cap, Decode decode, Apply apply,
                   QObject* parent = nullptr);
  StatusFileReader(std::string path, std::size_t cap, Decode decode, Apply apply, Seams seams,
                   QObject* parent = nullptr);
  // Ends the worker: a read in progress ends first, or is left to its thread when the file
  // system holds it beyond the quit limit; its result is not applied.
  ~StatusFileReader() override;
  StatusFileReader(const StatusFileReader&) = delete;
  StatusFileReader& operator=(const StatusFileReader&) = delete;

  // Reads the file on the worker; its result is applied from the event loop. Asked while a
  // read is under way, it follows that one.
  void read();
  // The timer's read: as `read` unless `changed` is false (the caller's look at the watch
  // saw no change of the file), the last read found the file and none is under way: then
  // the last document is applied again at once, not fresh, and nothing reads the file.
  void readIfChanged(bool changed);
  // A read has been asked for and its result has not been applied (or dropped) yet.
  bool busy() const { return m_worker.pending() > 0; }
  // The quit: no result is applied from now on and a read waiting to follow is dropped.
  // Returns at once; a read in progress ends on its own, without its decode if that has
  // not begun.
  void stop();

 private:
  // What the worker's jobs share: the last bytes, to know the same document again (none
  // after a failed read). The worker alone touches it, one job after another; jobs own it
  // with the reader, so a job the file system holds past the reader's end stays sound.
  struct Shared {
    std::string path;
    std::string folder;
    std::size_t cap = 0;
    Decode decode;
    ReadFile readFile;
    std::shared_ptr<FolderWatch> watch;
    std::optional<std::string> last;
  };
  static Read readOnce(Shared& shared, const std::stop_token& stop);
  void start();
  void finish(Read read);

  const Apply m_apply;
  const std::shared_ptr<Shared> m_shared;
  // Main thread only.
  bool m_stopped = false;
  bool m_again = false;  // a read asked for while one was under way
  // What the last applied read found, to apply it again unread.
  std::size_t m_lastSize = 0;
  // Declared last, so it is ended before the members its deliveries use go away.
  WorkerThread m_worker;
};

}  // namespace vk

#endif  // DESKTOP_MODEL_STATUS_FILE_READER_H_
