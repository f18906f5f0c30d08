// The desktop's workspace: open a web link in the user's browser, a file with its default
// application, and show a folder in the file manager (the Linux form of "reveal"). A fake
// records the requests for tests. Main thread.
#ifndef DESKTOP_PLATFORM_WORKSPACE_H_
#define DESKTOP_PLATFORM_WORKSPACE_H_

#include <string>
#include <vector>

namespace vk {

class Workspace {
 public:
  virtual ~Workspace() = default;
  // False when the desktop could not be asked.
  virtual bool openUrl(const std::string& url) = 0;
  virtual bool openFile(const std::string& path) = 0;
  virtual bool revealFolder(const std::string& path) = 0;
};

// Through QDesktopServices (xdg-open and the desktop's handlers).
class DesktopWorkspace final : public Workspace {
 public:
  bool openUrl(const std::string& url) override;
  bool openFile(const std::string& path) override;
  bool revealFolder(const std::string& path) override;
};

class FakeWorkspace final : public Workspace {
 public:
  struct Request {
    enum class Kind { url, file, folder } kind;
    std::string target;
    friend bool operator==(const Request&, const Request&) = default;
  };
  bool openUrl(const std::string& url) override { return add(Request::Kind::url, url); }
  bool openFile(const std::string& path) override { return add(Request::Kind::file, path); }
  bool revealFolder(const std::string& path) override { return add(Request::Kind::folder, path); }
  const std::vector<Request>& requests() const { return m_requests; }

 private:
  bool add(Request::Kind kind, const std::string& target) {
    m_requests.push_back({kind, target});
    return true;
  }
  std::vector<Request> m_requests;
};

}  // namespace vk

#endif  // DESKTOP_PLATFORM_WORKSPACE_H_
