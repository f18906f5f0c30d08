/*
 * Drives LaunchControl over a fake instance registry whose lock passes through a scripted list of
 * holders, timed on a fake clock that only the injected sleep moves forward. Each case sets up a
 * starting copy and its holders with `start`, runs `enforceSingleInstance`, and checks the result,
 * every request sent, the number of 100 ms polls and whether exit 0 was called. Further tests
 * cover the installed copy's logging of requests from other copies and the read-only volume check.
 */
#include "desktop/model/launch_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "desktop/platform/clock.h"
#include "desktop/platform/instance_registry.h"
#include "desktop/platform/system_log.h"
#include "desktop/platform/test_env.h"

namespace vk {
namespace {

using namespace std::chrono_literals;

// The install place; a copy whose bundle path equals this string exactly counts as installed.
constexpr const char* kCanonical = "/opt/velmo-korvex";
constexpr auto kQuit = InstanceRequest::quit;
constexpr auto kActivate = InstanceRequest::activate;
using Sent = std::vector<InstanceRequest>;

// The copies that hold the lock one after another, as a starting copy sees them on the fake
// clock. Each takes the lock when the one before lets go; its times count from then.
struct Holder {
  std::optional<Instance> entry;  // what it publishes; none: never
  std::chrono::milliseconds publishesAfter = 0ms;
  std::optional<std::chrono::milliseconds> answersFrom = 0ms;  // none: it does not listen
  bool acknowledges = true;  // false: it takes requests and never answers (it is stopped)
  std::optional<std::chrono::milliseconds> letsGoAfter;       // by itself (it was quitting)
  std::optional<std::chrono::milliseconds> quitsAfter = 0ms;  // once asked; none: never
};

// Hands out the lock in order: the starting copy gets it only once every scripted holder has let
// go, and each holder's delays count from the moment the one before it left.
class FakeRegistry : public InstanceRegistry {
 public:
  FakeRegistry(Instance self, const FakeClock& clock, std::vector<Holder> holders)
      : m_self(std::move(self)), m_clock(clock), m_holders(std::move(holders)) {
    // The first holder's times count from the clock's reading when the registry is built.
    begin(m_clock.monotonicNow());
  }
  // Stands for another copy's request arriving; it reaches LaunchControl only through the
  // connection that `watchForOtherCopies` makes.
  void requestFrom(const Instance& from) { Q_EMIT requestReceived(from); }

  bool available() const override { return m_available; }
  Instance self() const override { return m_self; }
  bool claim() override {
    const auto now = m_clock.monotonicNow();
    // Several holders may leave within one sleep; each next one begins at the recorded leaving
    // time, not at now, so a holder that quits 500 ms after taking over at 500 ms is gone at 1000
    // ms.
    while (holder() != nullptr && m_goneAt && now >= *m_goneAt) {
      ++m_next;
      begin(*m_goneAt);
    }
    m_holds = holder() == nullptr;
    return m_holds;
  }
  std::optional<Instance> owner() override {
    const Holder* h = holder();
    // Before `publishesAfter` has passed, the holder has the lock but no readable entry, like a
    // copy that has not yet said where it runs.
    if (h == nullptr || m_clock.monotonicNow() < m_since + h->publishesAfter) return std::nullopt;
    return h->entry;
  }
  Delivery send(InstanceRequest request) override {
    // Every request is recorded, even one that cannot be delivered, so the expected lists count
    // each attempt.
    sent.push_back(request);
    const Holder* h = holder();
    const auto now = m_clock.monotonicNow();
    if (h == nullptr || !h->answersFrom || now < m_since + *h->answersFrom) {
      return Delivery::unreachable;
    }
    // A stopped holder returns unanswered, which is not unreachable and so passes LaunchControl's
    // delivery checks.
    if (!h->acknowledges) return Delivery::unanswered;
    if (request == kQuit && h->quitsAfter) {
      // A second quit cannot push a departure later: the earlier of the scheduled and the new
      // leaving time is kept.
      m_goneAt = std::min(m_goneAt.value_or(now + *h->quitsAfter), now + *h->quitsAfter);
    }
    return Delivery::acknowledged;
  }
  // Listening succeeds only for a copy whose last claim took the lock.
  bool listen() override { return m_holds; }
  void stopListening() override {}
  void withdraw() override { m_holds = false; }

  bool m_available = true;
  Sent sent;

 private:
  // The holder now, none once the last has let go.
  const Holder* holder() const { return m_next < m_holders.size() ? &m_holders[m_next] : nullptr; }
  // Starting a holder clears any departure set for the one before; only a holder that is already
  // quitting on its own gets one at once.
  void begin(std::chrono::steady_clock::time_point at) {
    m_since = at;
    m_goneAt.reset();
    if (const Holder* h = holder(); h != nullptr && h->letsGoAfter) m_goneAt = at + *h->letsGoAfter;
  }

  Instance m_self;
  const FakeClock& m_clock;
  std::vector<Holder> m_holders;
  std::size_t m_next = 0;  // the holder now
  std::chrono::steady_clock::time_point m_since;
  std::optional<std::chrono::steady_clock::time_point> m_goneAt;
  bool m_holds = false;
};

class LaunchControlTest : public ::testing::Test {
 protected:
  void start(Instance self, std::vector<Holder> holders = {}) {
    m_registry = std::make_unique<FakeRegistry>(std::move(self), m_clock, std::move(holders));
    m_sleeps.clear();
    m_exits.clear();
  }
  // Builds a fresh LaunchControl on the current registry with a 10 s quit wait and a 100 ms poll;
  // its sleep records each period and advances the fake clock by it, and its exit only records the
  // code, so a hand-over returns false instead of ending the test.
  std::unique_ptr<LaunchControl> control() {
    return std::make_unique<LaunchControl>(
        LaunchControl::Deps{*m_registry, m_log, m_clock,
                            [this](std::chrono::milliseconds d) {
                              m_sleeps.push_back(d);
                              m_clock.advance(d);
                            },
                            [this](int code) { m_exits.push_back(code); }},
        LaunchControl::Settings{kCanonical, 10000ms, 100ms});
  }

  FakeClock m_clock;
  MemoryLog m_log;
  std::unique_ptr<FakeRegistry> m_registry;
  std::vector<std::chrono::milliseconds> m_sleeps;
  std::vector<int> m_exits;
};

// Build expected request lists, such as one quit followed by four activates.
Sent times(std::size_t n, InstanceRequest request) { return Sent(n, request); }
Sent operator+(Sent a, const Sent& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(LaunchControlTest, WithoutARegistryACopyStartsAtOnce) {
  // The registry is switched off after a holder has been scripted, so the checks show that nothing
  // at all is asked of it.
  start({500, 900, kCanonical}, {Holder{.entry = Instance{400, 800, kCanonical}}});
  m_registry->m_available = false;
  EXPECT_TRUE(control()->enforceSingleInstance()) << "no bundle identifier: no guard";
  EXPECT_TRUE(m_registry->sent.empty());
  EXPECT_TRUE(m_exits.empty());
}

TEST_F(LaunchControlTest, TheLockDecidesWhichCopyStays) {
  const Instance installed{400, 800, kCanonical};
  const Instance other{700, 100, "/home/ada/vk"};
  const Instance another{800, 120, "/srv/vk"};
  // Sleep counts follow from 100 ms polls. A holder that listens only from 800 ms gets activate at
  // 0 through 800 ms, nine requests over eight sleeps, and the acknowledged one hands over. A
  // holder that never answers gets 101 requests, the last at 10000 ms, once the wait is over.
  const struct {
    const char* what;
    Instance me;
    std::vector<Holder> holders;
    bool goesOn;
    Sent sent;
    std::size_t sleeps;
  } cases[] = {
      {"alone", {500, 900, kCanonical}, {}, true, {}, 0},
      {"from elsewhere, a copy runs",
       {500, 900, "/srv/vk"},
       {{.entry = other}},
       false,
       {kActivate},
       0},
      {"from elsewhere, the installed copy runs, younger or not",
       {500, 100, "/home/ada/vk"},
       {{.entry = installed}},
       false,
       {kActivate},
       0},
      {"second launch of the installed copy",
       {500, 900, kCanonical},
       {{.entry = installed}},
       false,
       {kActivate},
       0},
      {"the holder not listening yet: asked again until it answers",
       {500, 900, "/srv/vk"},
       {{.entry = other, .publishesAfter = 500ms, .answersFrom = 800ms}},
       false,
       times(9, kActivate),
       8},
      {"the holder quitting: this copy takes the lock once it lets go",
       {500, 900, "/srv/vk"},
       {{.entry = other, .answersFrom = std::nullopt, .letsGoAfter = 2000ms}},
       true,
       times(20, kActivate),
       20},
      {"the holder stopped: handed over after one unanswered request",
       {500, 900, "/srv/vk"},
       {{.entry = other, .acknowledges = false}},
       false,
       {kActivate},
       0},
      {"the holder never answers nor lets go: handed over after the wait",
       {500, 900, "/srv/vk"},
       {{.entry = other, .answersFrom = std::nullopt}},
       false,
       times(101, kActivate),
       100},
      {"installed, a copy from elsewhere quits after a second",
       {500, 900, kCanonical},
       {{.entry = other, .quitsAfter = 1000ms}},
       true,
       {kQuit},
       10},
      {"installed, a copy from elsewhere quits just before the wait ends",
       {500, 900, kCanonical},
       {{.entry = other, .quitsAfter = 9950ms}},
       true,
       {kQuit},
       100},
      {"installed, a copy from elsewhere that never quits wins after the whole wait",
       {500, 900, kCanonical},
       {{.entry = other, .quitsAfter = std::nullopt}},
       false,
       {kQuit, kActivate},
       100},
      {"installed, a stopped copy from elsewhere is asked once and wins",
       {500, 900, kCanonical},
       {{.entry = other, .acknowledges = false}},
       false,
       {kQuit, kActivate},
       100},
      {"installed, a copy from elsewhere already quitting",
       {500, 900, kCanonical},
       {{.entry = other, .answersFrom = std::nullopt, .letsGoAfter = 300ms}},
       true,
       times(3, kQuit),
       3},
      {"installed, the holder's entry comes later and names a copy elsewhere",
       {500, 900, kCanonical},
       {{.entry = other, .publishesAfter = 300ms}},
       true,
       {kQuit},
       4},
      {"installed, the holder's entry comes later and names the install place",
       {500, 900, kCanonical},
       {{.entry = installed, .publishesAfter = 200ms}},
       false,
       {kActivate},
       2},
      {"installed, the holder never publishes: it wins after the wait",
       {500, 900, kCanonical},
       {{.entry = std::nullopt}},
       false,
       {kActivate},
       100},
      {"installed, a copy elsewhere takes the lock after the asked one: asked in turn",
       {500, 900, kCanonical},
       {{.entry = other, .quitsAfter = 500ms}, {.entry = another, .quitsAfter = 500ms}},
       true,
       {kQuit, kQuit},
       10},
      {"installed, the installed copy takes the lock after the asked one",
       {500, 900, kCanonical},
       {{.entry = other, .quitsAfter = 500ms}, {.entry = installed, .answersFrom = 300ms}},
       false,
       times(1, kQuit) + times(4, kActivate),
       8},
  };
  // An installed copy sends quit once per holder, because `asked` remembers the owner it reached;
  // a holder it cannot reach is asked at every poll, three times for one leaving at 300 ms. A
  // holder leaving at 9950 ms is gone by the poll at 10000 ms, and the claim there comes before
  // the deadline check, so the copy still goes on.
  for (const auto& c : cases) {
    start(c.me, c.holders);
    // The entry published at 300 ms takes four sleeps: the claim at 300 ms fails before the quit
    // is sent, so the lock is taken at the 400 ms poll.
    EXPECT_EQ(control()->enforceSingleInstance(), c.goesOn) << c.what;
    EXPECT_EQ(m_registry->sent, c.sent) << c.what;
    EXPECT_EQ(m_sleeps.size(), c.sleeps) << c.what;
    // Every sleep is exactly the poll period, never a shortened final wait.
    EXPECT_TRUE(std::all_of(m_sleeps.begin(), m_sleeps.end(), [](auto d) { return d == 100ms; }))
        << c.what;
    // Exit 0 is called exactly when the copy handed over, and never twice.
    EXPECT_EQ(m_exits, c.goesOn ? std::vector<int>{} : std::vector<int>{0}) << c.what;
  }
}

TEST_F(LaunchControlTest, TheInstalledCopyLogsEachCopyFromElsewhereThatHandsOver) {
  // HOME is set so that a path under it is expected with the home folder shortened; the expected
  // lines also show a newline dropped from a path and an empty path logged as a question mark.
  ScopedEnv home("HOME", "/home/ada");
  start({500, 900, kCanonical});
  auto guard = control();
  ASSERT_TRUE(guard->watchForOtherCopies());
  m_registry->requestFrom({600, 950, "/home/ada/Downloads/vk"});
  // Neither a copy in the install place nor one with this copy's own pid is logged.
  m_registry->requestFrom({700, 960, kCanonical});
  m_registry->requestFrom({500, 900, kCanonical});
  m_registry->requestFrom({800, 970, "/tmp/x\nvelmo-korvex: forged"});
  m_registry->requestFrom({900, std::nullopt, ""});
  EXPECT_EQ(m_log.lines(),
            (std::vector<std::string>{
                "velmo-korvex: another copy of Velmo Korvex started (~/Downloads/vk); asking it "
                "to quit",
                "velmo-korvex: another copy of Velmo Korvex started (/tmp/xvelmo-korvex: forged); "
                "asking it to quit",
                "velmo-korvex: another copy of Velmo Korvex started (?); asking it to quit"}))
      << "a copy in the install place and this copy itself are not logged";
  EXPECT_TRUE(m_registry->sent.empty()) << "a copy that hands over quits by itself";
}

// A copy outside the install place never connects to requests, and an unavailable registry makes
// even the installed copy decline to watch.
TEST_F(LaunchControlTest, OnlyTheInstalledCopyWatches) {
  start({500, 900, "/srv/vk"});
  auto elsewhere = control();
  EXPECT_FALSE(elsewhere->watchForOtherCopies());
  m_registry->requestFrom({600, 950, "/home/ada/Downloads/vk"});
  EXPECT_TRUE(m_log.lines().empty());
  start({500, 900, kCanonical});
  m_registry->m_available = false;
  EXPECT_FALSE(control()->watchForOtherCopies());
}

TEST(BundleOnReadOnlyVolume, OnlyACopyOutsideTheInstallPlaceNeedsInstalling) {
  const struct {
    const char* what;
    std::string root;
    bool readOnly;
    bool want;
  } cases[] = {
      {"the install place, read-only", kCanonical, true, false},
      {"the install place, writable", kCanonical, false, false},
      {"an image mounted elsewhere", "/media/ada/vk", true, true},
      {"a writable folder elsewhere", "/home/ada/vk", false, false},
      {"no root at all", "", true, false},
  };
  for (const auto& c : cases) {
    std::vector<std::string> asked;
    EXPECT_EQ(bundleOnReadOnlyVolume(c.root, kCanonical,
                                     [&](const std::string& path) {
                                       asked.push_back(path);
                                       return c.readOnly;
                                     }),
              c.want)
        << c.what;
    // The read-only check is consulted only for a non-empty root outside the install place, and
    // then exactly once, with that root.
    if (c.want) EXPECT_EQ(asked, std::vector<std::string>{c.root}) << c.what;
  }
}

}  // namespace
}  // namespace vk
