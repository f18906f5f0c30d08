/*
 * Drives an InstanceRequestServer over a real socket in a temporary folder, with
 * sendInstanceRequest and raw client sockets as the later copies and the requested signal tallied.
 * Each server has a 300 ms connection limit, so a silent peer is let go well inside the clients'
 * 3000 ms waits.
 */
#include "desktop/platform/instance_socket.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "desktop/testing/instance_test_support.h"
#include "testsupport/local_socket.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

using namespace std::chrono_literals;

// The requests a server heard, as they came.
struct Requests {
  int quit = 0;
  int activate = 0;
};
// The counts sit on the heap so the lambda's pointer stays valid after the unique_ptr is returned;
// any request other than quit counts as activate.
std::unique_ptr<Requests> countRequests(InstanceRequestServer& server) {
  auto counts = std::make_unique<Requests>();
  Requests* c = counts.get();
  QObject::connect(&server, &InstanceRequestServer::requested, [c](InstanceRequest request) {
    ++(request == InstanceRequest::quit ? c->quit : c->activate);
  });
  return counts;
}

class InstanceSocketTest : public ::testing::Test {
 protected:
  testsupport::TempDir m_dir;
  std::string m_path = m_dir.File("org.velmo.korvex.preview.sock");
};

TEST_F(InstanceSocketTest, WhatIsNotARequestIsDropped) {
  InstanceRequestServer a(300ms);
  ASSERT_TRUE(a.listen(m_path));
  const auto counts = countRequests(a);
  const struct {
    const char* what;
    std::string bytes;
    bool acknowledged;
  } cases[] = {
      {"quit", "quit\n", true},
      {"an unknown word", "reboot\n", false},
      {"a word with more after it", "quit now\n", false},
      {"no newline, then silence past the limit", "quit", false},
      {"nothing at all", "", false},
      {"a flood", std::string(100000, 'q'), false},
  };
  for (const auto& c : cases) {
    std::string answer;
    // The server answers from the event loop it works on, so the blocking exchange is made inside
    // whileServing.
    whileServing(
        [&, path = m_path] { answer = testsupport::LocalExchange(path, c.bytes, 3000ms); });
    // The flood is judged after its first 64 bytes; the word without a newline is dropped at the
    // 300 ms limit.
    EXPECT_EQ(answer == "ok\n", c.acknowledged) << c.what << ": " << answer;
    // Each connection ends: by the copy's answer, its refusal or its time limit.
    EXPECT_NE(answer, "(timeout)") << c.what;
  }
  // A predicate that never holds spends all 50 ms, so a late signal still counts before the totals
  // are read.
  waitUntil([] { return false; }, 50ms);
  EXPECT_EQ(counts->quit, 1);
  EXPECT_EQ(counts->activate, 0);
}

TEST_F(InstanceSocketTest, ARequestFromAnotherUserHasNoEffect) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  InstanceRequestServer a(300ms);
  ASSERT_TRUE(a.listen(m_path));
  const auto counts = countRequests(a);
  // Only the peer's credentials keep the other user out here: the way to the socket is
  // opened up for the test.
  ::chmod(m_dir.path().c_str(), 0711);
  ::chmod(m_path.c_str(), 0666);

  const struct {
    const char* what;
    uid_t uid;
    int quits;
  } cases[] = {
      {"another user", 65534, 0},
      {"the same user", 0, 1},
  };
  for (const auto& c : cases) {
    const std::string path = m_path;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The group is set before the user, since after setuid the child could no longer change it;
      // exit 3 marks a failed switch, 4 a failed connect, 6 no answer in 3 s.
      if (c.uid != 0 && (::setgid(c.uid) != 0 || ::setuid(c.uid) != 0)) ::_exit(3);
      const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
      if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(4);
      // The copy may have closed on another user already: that is no answer, not a SIGPIPE.
      if (::send(fd, "quit\n", 5, MSG_NOSIGNAL) != 5) ::_exit(1);
      char buf[8] = {};
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 3000) <= 0) ::_exit(6);
      ::_exit(::read(fd, buf, sizeof buf) == 3 && std::memcmp(buf, "ok\n", 3) == 0 ? 0 : 1);
    }
    int status = -1;
    // Polled with WNOHANG rather than a blocking wait, since the child's answer comes from the
    // server in this same process.
    ASSERT_TRUE(waitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }));
    ASSERT_TRUE(WIFEXITED(status)) << c.what;
    // A refused peer's connection is closed without a word, so its send or read fails and it exits
    // 1.
    EXPECT_EQ(WEXITSTATUS(status), c.quits == 1 ? 0 : 1) << c.what;
    waitUntil([&] { return counts->quit == c.quits; }, 200ms);
    waitUntil([] { return false; }, 50ms);
    EXPECT_EQ(counts->quit, c.quits) << c.what;
  }
}

TEST_F(InstanceSocketTest, SilentConnectionsNeverKeepARealRequestOut) {
  InstanceRequestServer a(300ms);
  ASSERT_TRUE(a.listen(m_path));
  const auto counts = countRequests(a);
  std::vector<int> silent;
  std::vector<Delivery> real;
  std::size_t ended = 0;
  whileServing([&, path = m_path] {
    // 200 connections, far past the 16 held at once and the backlog of 32.
    for (int i = 0; i < 200; ++i) {
      if (const int fd = testsupport::LocalConnect(path); fd >= 0) silent.push_back(fd);
    }
    // While this side still holds every silent connection open.
    for (int i = 0; i < 3; ++i) {
      // While the backlog is full, the connect is retried until the 3000 ms limit, so each request
      // gets in only as the server drops the oldest silent connections.
      real.push_back(sendInstanceRequest(path, InstanceRequest::activate, 3000ms));
    }
    // The copy lets each silent one go rather than keep it until this side closes it.
    for (const int fd : silent) {
      pollfd p{fd, POLLIN, 0};
      char byte = 0;
      // A read of zero or an error means the server closed its end; a poll that times out leaves
      // the connection uncounted.
      if (::poll(&p, 1, 10000) == 1 && ::read(fd, &byte, 1) <= 0) ++ended;
      ::close(fd);
    }
  });
  EXPECT_EQ(silent.size(), 200u);
  EXPECT_EQ(real, std::vector<Delivery>(3, Delivery::acknowledged));
  EXPECT_EQ(ended, silent.size());
  EXPECT_TRUE(waitUntil([&] { return counts->activate == 3; }));
}

}  // namespace
}  // namespace vk
