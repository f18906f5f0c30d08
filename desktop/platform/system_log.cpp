#include "desktop/platform/system_log.h"

#include <syslog.h>

#include <string>

namespace vk {
namespace {

// The journal shows the identifier in front of every message ("velmo-korvex[pid]: …"), so
// the line's own identical prefix is left out there rather than shown twice.
constexpr std::string_view kIdent = "velmo-korvex";
constexpr std::string_view kLinePrefix = "velmo-korvex: ";

}  // namespace

Syslog::Syslog() { ::openlog(kIdent.data(), LOG_PID, LOG_USER); }

Syslog::~Syslog() { ::closelog(); }

void Syslog::log(std::string_view line) {
  if (line.substr(0, kLinePrefix.size()) == kLinePrefix) line.remove_prefix(kLinePrefix.size());
  const std::string text(line);
  ::syslog(LOG_NOTICE, "%s", text.c_str());
}

}  // namespace vk
