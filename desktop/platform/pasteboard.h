// The desktop's clipboard for the app's own copy actions (a Node ID, later a binding request
// read back): plain text only. The system form goes through QClipboard; the memory form is
// for tests. Main thread (the GUI thread) only.
#ifndef DESKTOP_PLATFORM_PASTEBOARD_H_
#define DESKTOP_PLATFORM_PASTEBOARD_H_

#include <string>
#include <utility>

namespace vk {

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  // The clipboard's plain text in UTF-8; "" when it holds none.
  virtual std::string text() const = 0;
  // Replaces whatever the clipboard held with this plain text (UTF-8).
  virtual void setText(const std::string& text) = 0;
};

// The desktop's clipboard (needs a QGuiApplication).
class SystemPasteboard final : public Pasteboard {
 public:
  std::string text() const override;
  void setText(const std::string& text) override;
};

class MemoryPasteboard final : public Pasteboard {
 public:
  std::string text() const override { return m_text; }
  void setText(const std::string& text) override {
    m_text = text;
    ++m_writes;
  }
  int writes() const { return m_writes; }

 private:
  std::string m_text;
  int m_writes = 0;
};

}  // namespace vk

#endif  // DESKTOP_PLATFORM_PASTEBOARD_H_
