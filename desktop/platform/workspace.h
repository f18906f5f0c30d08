// The desktop's workspace: open a web link in the user's browser, a file with its default
// application, and show a folder in the file manager (the Linux form of "reveal"), each with
// an answer whether the desktop managed it. A fake records the requests for tests. Main
// thread.
#ifndef DESKTOP_PLATFORM_WORKSPACE_H_
#define DESKTOP_PLATFORM_WORKSPACE_H_

#include <QObject>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vk {

class Workspace {
 public:
  // Called once with false when the desktop could not be asked or said it cannot open the
  // target: at once, or later from the event loop. Asked again for a target it is still
  // opening, the desktop is not asked twice: the answer is that open's.
  using Answer = std::function<void(bool opened)>;

  virtual ~Workspace() = default;
  virtual void openUrl(const std::string& url, Answer answer) = 0;
  virtual void openFile(const std::string& path, Answer answer) = 0;
  virtual void revealFolder(const std::string& path, Answer answer) = 0;
};

// Through xdg-open, the desktop's one door to its handlers, judged by its exit status (it
// reports a missing browser or handler that way; QDesktopServices only says it started).
// The window never waits for it: an xdg-open still running after `patience` counts as
// opened, as some keep running as long as the browser they started, and is let go then
// holding nothing of the app's (a detached child). One xdg-open per target at a time, so a
// hung desktop costs one process per button, whatever the presses. Quitting the app leaves
// running ones alone.
class DesktopWorkspace final : public Workspace {
 public:
  static constexpr std::chrono::milliseconds kPatience{5000};
  // How much longer than its patience a detached child may take to tell its verdict before
  // it is given up (stopped and taken as opened), so that no target stays busy for good.
  static constexpr std::chrono::milliseconds kVerdictGrace{2000};

  explicit DesktopWorkspace(std::chrono::milliseconds patience = kPatience,
                            std::chrono::milliseconds verdictGrace = kVerdictGrace);
  void openUrl(const std::string& url, Answer answer) override;
  void openFile(const std::string& path, Answer answer) override;
  void revealFolder(const std::string& path, Answer answer) override;

 private:
  struct Pending {
    std::uint64_t serial;
    std::vector<Answer> answers;
  };
  // `target` is one argument of xdg-open, never seen by a shell.
  void open(const std::string& target, Answer answer);
  // Answers everyone waiting on the open `serial` of `target`, if it is still the pending
  // one, and frees the target.
  void settle(const std::string& target, std::uint64_t serial, bool opened);

  std::chrono::milliseconds m_patience;
  std::chrono::milliseconds m_verdictGrace;
  std::uint64_t m_serial = 0;
  std::map<std::string, Pending> m_pending;  // by target
  QObject m_running;                         // parent of the detached children until they end
};

class FakeWorkspace final : public Workspace {
 public:
  struct Request {
    enum class Kind { url, file, folder } kind;
    std::string target;
    friend bool operator==(const Request&, const Request&) = default;
  };
  void openUrl(const std::string& url, Answer answer) override {
    add(Request::Kind::url, url, std::move(answer));
  }
  void openFile(const std::string& path, Answer answer) override {
    add(Request::Kind::file, path, std::move(answer));
  }
  void revealFolder(const std::string& path, Answer answer) override {
    add(Request::Kind::folder, path, std::move(answer));
  }
  const std::vector<Request>& requests() const { return m_requests; }
  // How the following requests are answered: at once, or only when `answer` is called.
  enum class Mode { opens, fails, waits };
  void setMode(Mode mode) { m_mode = mode; }
  // Answers a waiting request (by its index in `requests`).
  void answer(std::size_t request, bool opened) {
    if (const Answer once = std::exchange(m_answers.at(request), nullptr)) once(opened);
  }

 private:
  void add(Request::Kind kind, const std::string& target, Answer answer) {
    m_requests.push_back({kind, target});
    m_answers.push_back(m_mode == Mode::waits ? std::move(answer) : nullptr);
    if (m_mode != Mode::waits) answer(m_mode == Mode::opens);
  }
  std::vector<Request> m_requests;
  std::vector<Answer> m_answers;
  Mode m_mode = Mode::opens;
};

}  // namespace vk

#endif  // DESKTOP_PLATFORM_WORKSPACE_H_
