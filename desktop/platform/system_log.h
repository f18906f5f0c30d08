// The app's log lines ("velmo-korvex: …") to the system log (syslog, read with journalctl),
// and to standard error as well where there is no system log to take them (a container
// without /dev/log); behind a seam so tests can read what was logged. Lines from outside are
// cleaned before they come here. Main thread.
#ifndef DESKTOP_PLATFORM_SYSTEM_LOG_H_
#define DESKTOP_PLATFORM_SYSTEM_LOG_H_

#include <string>
#include <string_view>
#include <vector>

namespace vk {

class SystemLog {
 public:
  virtual ~SystemLog() = default;
  // One whole line, without its newline.
  virtual void log(std::string_view line) = 0;
};

class Syslog final : public SystemLog {
 public:
  // `logSocket`: where the system log listens (syslog(3) writes to /dev/log).
  explicit Syslog(const std::string& logSocket = "/dev/log");
  ~Syslog() override;
  void log(std::string_view line) override;
};

// Keeps the lines, for tests.
class MemoryLog final : public SystemLog {
 public:
  void log(std::string_view line) override { m_lines.emplace_back(line); }
  const std::vector<std::string>& lines() const { return m_lines; }

 private:
  std::vector<std::string> m_lines;
};

}  // namespace vk

#endif  // DESKTOP_PLATFORM_SYSTEM_LOG_H_
