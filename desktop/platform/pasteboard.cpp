#include "desktop/platform/pasteboard.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>
#include <cstdint>

#include "desktop/platform/files.h"
#include "desktop/platform/worker_thread.h"
#include "desktop/platform/x11_clipboard.h"

namespace vk {
namespace {

void answerAll(std::vector<Pasteboard::Answer> waiting, const ClipboardText& read) {
  for (Pasteboard::Answer& done : waiting) done(read);
}

// Qt's own read, on the GUI thread. Where the clipboard lives in this process (offscreen,
// minimal) it cannot wait. On Wayland Qt gives up on an owner after a second without a byte
// and then returns no text: a text offered and not handed over is no answer, not none.
ClipboardText readWithQt() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
  if (!data || !data->hasText()) return {ClipboardText::Outcome::none, {}};
  const QString text = data->text();
  if (text.isEmpty()) {
    const bool outside = QGuiApplication::platformName() == QLatin1String("wayland");
    return {outside ? ClipboardText::Outcome::noAnswer : ClipboardText::Outcome::none, {}};
  }
  std::string bytes = text.toStdString();
  if (bytes.size() > Pasteboard::kMaxText) return {ClipboardText::Outcome::none, {}};
  return {ClipboardText::Outcome::text, std::move(bytes)};
}

}  // namespace

class SystemPasteboard::Reader {
 public:
  explicit Reader(std::chrono::milliseconds patience)
      : m_patience(patience), m_cancel(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

  // A read under way gives up at once; the worker's end joins it.
  ~Reader() {
    if (m_cancel.get() < 0) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(m_cancel.get(), &one, sizeof one);
  }

  void read(Answer done) {
    m_waiting.push_back(std::move(done));
    if (m_waiting.size() > 1) return;
    if (QGuiApplication::platformName() == QLatin1String("xcb") && m_cancel.get() >= 0) {
      // The display Qt itself opened: it takes the name from DISPLAY.
      const std::string display = qEnvironmentVariable("DISPLAY").toStdString();
      const bool posted = m_worker.post([this, display](std::stop_token) -> WorkerThread::Delivery {
        return [this, found = readX11Clipboard(display, {m_patience, kMaxText}, m_cancel.get())] {
          give(found);
        };
      });
      if (posted) return;
    }
    QTimer::singleShot(0, &m_worker, [this, found = readWithQt()] { give(found); });
  }

 private:
  void give(const ClipboardText& read) { answerAll(std::exchange(m_waiting, {}), read); }

  const std::chrono::milliseconds m_patience;
  const Fd m_cancel;
  std::vector<Answer> m_waiting;
  // Declared last: joined (after its cancel) before anything it uses goes.
  WorkerThread m_worker;
};

SystemPasteboard::SystemPasteboard(std::chrono::milliseconds patience) : m_patience(patience) {}

SystemPasteboard::~SystemPasteboard() = default;

void SystemPasteboard::readText(Answer done) {
  if (!m_reader) m_reader = std::make_unique<Reader>(m_patience);
  m_reader->read(std::move(done));
}

void SystemPasteboard::setText(const std::string& text) {
  // A new mime object drops every other format the clipboard held, so a paste elsewhere can
  // only ever get this text.
  auto* data = new QMimeData;
  data->setText(QString::fromStdString(text));
  QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

MemoryPasteboard::MemoryPasteboard() : m_alive(std::make_shared<bool>(true)) {}

MemoryPasteboard::~MemoryPasteboard() = default;

void MemoryPasteboard::readText(Answer done) {
  ++m_reads;
  m_waiting.push_back(std::move(done));
  if (m_held || m_waiting.size() > 1) return;
  deliver(m_text.empty() ? ClipboardText{ClipboardText::Outcome::none, {}}
                         : ClipboardText{ClipboardText::Outcome::text, m_text});
}

void MemoryPasteboard::answer(ClipboardText read) {
  m_held = false;
  deliver(std::move(read));
}

void MemoryPasteboard::deliver(ClipboardText read) {
  QTimer::singleShot(0, [alive = std::weak_ptr<bool>(m_alive), this, read = std::move(read)] {
    if (alive.expired()) return;
    answerAll(std::exchange(m_waiting, {}), read);
  });
}

}  // namespace vk
