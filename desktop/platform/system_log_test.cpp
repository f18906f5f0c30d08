#include "desktop/platform/system_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "testsupport/temp_dir.h"

namespace vk {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

// A unix datagram socket bound at `path`; -1 when it cannot be made.
int bindDatagram(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return -1;
  std::memcpy(addr.sun_path, path.data(), path.size());
  const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// syslog(3) keeps its settings for the whole process, so each case logs in a child of its
// own. The child leaves by _exit: what it logged is written by then, and nothing of the
// test program's is torn down twice.
TEST(SyslogDeathTest, ReachesStandardErrorOnlyWhereNoSystemLogTakesTheLines) {
  testsupport::TempDir dir;
  const int listening = bindDatagram(dir.File("log"));
  ASSERT_GE(listening, 0);
  const int gone = bindDatagram(dir.File("gone"));
  ASSERT_GE(gone, 0);
  ::close(gone);
  ASSERT_TRUE(testsupport::WriteFile(dir.File("file"), ""));

  struct Case {
    const char* what;
    std::string socket;
    bool onStandardError;
  };
  const Case cases[] = {
      {"no log socket", dir.File("missing"), true},
      {"a socket nothing listens on", dir.File("gone"), true},
      {"a plain file", dir.File("file"), true},
      {"a listening system log", dir.File("log"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto logged = [&c] {
      Syslog log(c.socket);
      log.log("velmo-korvex: a line of the test");
      ::_exit(0);
    };
    if (c.onStandardError) {
      EXPECT_EXIT(logged(), ::testing::ExitedWithCode(0),
                  ContainsRegex("velmo-korvex\\[[0-9]+\\]: a line of the test\n"));
    } else {
      EXPECT_EXIT(logged(), ::testing::ExitedWithCode(0), Not(HasSubstr("a line of the test")));
    }
  }
  ::close(listening);
}

}  // namespace
}  // namespace vk
