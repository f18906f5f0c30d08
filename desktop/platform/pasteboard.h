// The desktop's clipboard, plain text only: the app's copy actions write it, the paste of a
// binding request reads it. A read is asynchronous and bounded, because the program that
// holds the clipboard may never answer. The system form goes through the display (QClipboard
// for writes); the memory form is for tests. Main thread (the GUI thread) only.
#ifndef DESKTOP_PLATFORM_PASTEBOARD_H_
#define DESKTOP_PLATFORM_PASTEBOARD_H_

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "desktop/platform/clipboard_text.h"

namespace vk {

class Pasteboard {
 public:
  using Answer = std::function<void(ClipboardText)>;
  // The longest a read waits for the clipboard's owner.
  static constexpr std::chrono::milliseconds kPatience{2000};
  // A read takes no more plain text than this (anything longer is `none`).
  static constexpr std::size_t kMaxText = 64 * 1024;

  virtual ~Pasteboard() = default;
  // Starts a read of the clipboard's plain text. `done` is called once, on the main thread
  // from the event loop (never inside this call), at most about kPatience later; never after
  // the pasteboard has gone. Reads asked for while one is under way share its answer.
  virtual void readText(Answer done) = 0;
  // Replaces whatever the clipboard held with this plain text (UTF-8).
  virtual void setText(const std::string& text) = 0;
};

// The desktop's clipboard (needs a QGuiApplication). On X the read runs on a thread with a
// connection of its own to the display.
class SystemPasteboard final : public Pasteboard {
 public:
  explicit SystemPasteboard(std::chrono::milliseconds patience = kPatience);
  // A read under way is cancelled; its answer is not given.
  ~SystemPasteboard() override;
  SystemPasteboard(const SystemPasteboard&) = delete;
  SystemPasteboard& operator=(const SystemPasteboard&) = delete;

  void readText(Answer done) override;
  void setText(const std::string& text) override;

 private:
  class Reader;
  std::chrono::milliseconds m_patience;
  // Made at the first read: a pasteboard that only copies needs none.
  std::unique_ptr<Reader> m_reader;
};

// Answers reads with its text on the next turn of the event loop, or, while held, keeps them
// waiting until `answer`.
class MemoryPasteboard final : public Pasteboard {
 public:
  MemoryPasteboard();
  ~MemoryPasteboard() override;

  // What the clipboard holds now.
  std::string text() const { return m_text; }
  void readText(Answer done) override;
  void setText(const std::string& text) override {
    m_text = text;
    ++m_writes;
  }
  int writes() const { return m_writes; }
  int reads() const { return m_reads; }

  // From now on reads wait for `answer`.
  void hold() { m_held = true; }
  bool waiting() const { return !m_waiting.empty(); }
  // Gives the waiting reads this answer (on the next turn of the event loop) and stops
  // holding.
  void answer(ClipboardText read);

 private:
  void deliver(ClipboardText read);

  std::string m_text;
  int m_writes = 0;
  int m_reads = 0;
  bool m_held = false;
  std::vector<Answer> m_waiting;
  // Guards answers scheduled on the event loop against the pasteboard's end.
  std::shared_ptr<bool> m_alive;
};

}  // namespace vk

#endif  // DESKTOP_PLATFORM_PASTEBOARD_H_
