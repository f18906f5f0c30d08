/*
 * Checks probeSessionBus against local sockets whose buses answer to different depths. A bus that
 * accepts but falls quiet before the call after the Hello counts as silent, while a refusal counts
 * as an answer. A socket nobody listens on gives none, and any other transport stops the probe. A
 * real dbus-daemon, when installed, must answer. hideSilentSessionBus must rewrite
 * DBUS_SESSION_BUS_ADDRESS only for a silent bus, and the test puts the variable back afterwards.
 */
#include "desktop/platform/session_bus.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "testsupport/child_process.h"
#include "testsupport/silent_bus.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using testsupport::SilentBus;

// Short, so the many silent cases, each of which can only be told once the limit passes, keep the
// test quick.
constexpr auto kLimit = 300ms;

}  // namespace

// Lets gtest print states by name in failed expectations; it must stay in vk outside the unnamed
// namespace, since argument-dependent lookup ignores the unnamed namespace's using-directive and
// would not find it there.
void PrintTo(SessionBusState state, std::ostream* out) {
  switch (state) {
    case SessionBusState::none:
      *out << "none";
      break;
    case SessionBusState::answers:
      *out << "answers";
      break;
    case SessionBusState::silent:
      *out << "silent";
      break;
    case SessionBusState::notAsked:
      *out << "notAsked";
      break;
  }
}

namespace {

class SessionBusTest : public ::testing::Test {
 protected:
  // Each bus gets its own file in the test's temporary folder, so cases never share a socket.
  std::string socket(const std::string& file) const { return m_dir.File(file); }
  testsupport::TempDir m_dir;
};

TEST_F(SessionBusTest, TellsASilentBusFromNoneAndFromOneThatTalks) {
  SilentBus nothing(socket("nothing"), SilentBus::Answer::kNothing);
  SilentBus authOnly(socket("auth-only"), SilentBus::Answer::kAuthenticationOnly);
  SilentBus helloOnly(socket("hello-only"), SilentBus::Answer::kHelloOnly);
  SilentBus refusing(socket("refusing"), SilentBus::Answer::kRefusal);
  // The abstract namespace is not a folder that goes away with the test, so the pid keeps two runs
  // at once from binding the same name.
  const std::string abstractName = "velmo-korvex-test-" + std::to_string(::getpid());
  SilentBus abstract(abstractName, SilentBus::Answer::kNothing, true);
  // A bus that failed to bind would look like none, so setup failures stop the test here instead.
  for (const SilentBus* bus : {&nothing, &authOnly, &helloOnly, &refusing, &abstract})
    ASSERT_TRUE(bus->ok());
  const std::string missing = "unix:path=" + socket("missing");
  struct Case {
    std::string address;
    std::string runtimeDir;
    SessionBusState expected;
  };
  // Order matters: where several entries are listed, the first socket that accepts decides, and a
  // refusing bus after a silent one is never reached.
  const Case cases[] = {
      {nothing.Address(), "", SessionBusState::silent},
      {authOnly.Address(), "", SessionBusState::silent},
      // Qt's first call after the Hello would wait on it.
      {helloOnly.Address(), "", SessionBusState::silent},
      {abstract.Address(), "", SessionBusState::silent},
      {refusing.Address(), "", SessionBusState::answers},
      {missing, "", SessionBusState::none},
      // libdbus takes the first entry that accepts.
      {missing + ";" + nothing.Address(), "", SessionBusState::silent},
      {refusing.Address() + ";" + nothing.Address(), "", SessionBusState::answers},
      // Escaped bytes, and keys besides the path.
      {"unix:guid=0123,path=" + m_dir.path() + "/%6eothing", "", SessionBusState::silent},
      // Other transports are not asked, nor what follows them.
      {"tcp:host=127.0.0.1,port=1;" + nothing.Address(), "", SessionBusState::notAsked},
      {missing + ";autolaunch:", "", SessionBusState::notAsked},
      // Listening forms and malformed entries are passed over.
      {"unix:tmpdir=/tmp;nonsense;unix:path=%zz;" + nothing.Address(), "", SessionBusState::silent},
      // Without an address, libdbus looks for the bus in the runtime folder.
      {"", m_dir.path(), SessionBusState::none},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address + " | " + c.runtimeDir);
    // The trace names the address and runtime folder of whichever case failed.
    EXPECT_EQ(probeSessionBus(c.address, c.runtimeDir, kLimit), c.expected);
  }

  // The Hello and the call after it share the one limit.
  const auto asked = std::chrono::steady_clock::now();
  // With a 1 s limit, a Hello and a call that each got their own second would take at least 2 s;
  // under 1.5 s shows they share one limit.
  EXPECT_EQ(probeSessionBus(helloOnly.Address(), "", 1s), SessionBusState::silent);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1500ms);

  // Must come after the cases: the empty-address case above gave none only because no "bus"
  // existed yet in the folder, and the same call now finds this silent one.
  SilentBus inRuntime(socket("bus"), SilentBus::Answer::kNothing);
  ASSERT_TRUE(inRuntime.ok());
  EXPECT_EQ(probeSessionBus("", m_dir.path(), kLimit), SessionBusState::silent);
}

// The real thing answers its authentication and Hello well within the limit.
TEST_F(SessionBusTest, ARealBusAnswers) {
  // Skipped rather than failed where the daemon is not installed.
  if (::access("/usr/bin/dbus-daemon", X_OK) != 0) GTEST_SKIP() << "no dbus-daemon";
  const std::string address = "unix:path=" + socket("real");
  testsupport::ChildOptions options;
  options.program = "/usr/bin/dbus-daemon";
  options.args = {"--session", "--nofork", "--nopidfile", "--address=" + address};
  options.stdin_mode = testsupport::StreamMode::kNull;
  auto daemon = testsupport::ChildProcess::Start(std::move(options));
  ASSERT_TRUE(daemon.ok()) << daemon.error().text();
  // The daemon creates its socket some time after starting; polling every 10 ms up to 10 s waits
  // for it, and if it never appears the probe below reports none and fails.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (::access(socket("real").c_str(), F_OK) != 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(probeSessionBus(address, "", 5s), SessionBusState::answers);
}

TEST_F(SessionBusTest, OnlyASilentBusIsHidden) {
  const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string before = saved != nullptr ? saved : "";
  SilentBus silent(socket("silent"), SilentBus::Answer::kNothing);
  SilentBus refusing(socket("refusing"), SilentBus::Answer::kRefusal);
  ASSERT_TRUE(silent.ok() && refusing.ok());

  ::setenv("DBUS_SESSION_BUS_ADDRESS", refusing.Address().c_str(), 1);
  EXPECT_FALSE(hideSilentSessionBus(kLimit));
  EXPECT_EQ(std::string(std::getenv("DBUS_SESSION_BUS_ADDRESS")), refusing.Address());

  ::setenv("DBUS_SESSION_BUS_ADDRESS", silent.Address().c_str(), 1);
  EXPECT_TRUE(hideSilentSessionBus(kLimit));
  const std::string hidden = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  EXPECT_NE(hidden, silent.Address());
  // The rewritten address names no unix socket, so a later probe returns at once instead of
  // waiting.
  EXPECT_EQ(probeSessionBus(hidden, "", kLimit), SessionBusState::notAsked)
      << "an address that names no socket to wait on";

  // Restores the variable as it was, unset included, for the tests that follow.
  if (saved != nullptr) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", before.c_str(), 1);
  } else {
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
}

}  // namespace
}  // namespace vk
