#include "desktop/model/launch_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "desktop/platform/clock.h"
#include "desktop/platform/instance_registry.h"
#include "desktop/platform/system_log.h"
#include "desktop/platform/test_env.h"

namespace vk {
namespace {

using namespace std::chrono_literals;

constexpr const char* kCanonical = "/opt/velmo-korvex";

// Copies of the app that exist only here. A copy asked to quit goes after its own delay on
// the fake clock, or never when it has none (a copy that is stopped or hangs).
class FakeRegistry : public InstanceRegistry {
 public:
  FakeRegistry(Instance self, const FakeClock& clock) : m_self(std::move(self)), m_clock(clock) {}

  void add(Instance copy, std::optional<std::chrono::milliseconds> quitsAfter = 0ms) {
    m_quitsAfter[keyOf(copy)] = quitsAfter;
    m_copies.push_back(std::move(copy));
  }
  void vanish(pid_t pid) {
    for (const Instance& c : m_copies) {
      if (c.pid == pid) m_goneAt.emplace(keyOf(c), m_clock.monotonicNow());
    }
  }
  void entriesHaveChanged() { Q_EMIT entriesChanged(); }

  bool available() const override { return m_available; }
  Instance self() const override { return m_self; }
  std::vector<Instance> running() override {
    std::vector<Instance> list{m_self};
    for (const Instance& c : m_copies) {
      if (isRunning(c)) list.push_back(c);
    }
    std::sort(list.begin(), list.end(), [](auto& a, auto& b) { return a.pid < b.pid; });
    return list;
  }
  bool isRunning(const Instance& copy) override {
    const auto gone = m_goneAt.find(keyOf(copy));
    return gone == m_goneAt.end() || m_clock.monotonicNow() < gone->second;
  }
  bool send(const Instance& copy, InstanceRequest request) override {
    sent.emplace_back(copy.pid, request);
    if (request == InstanceRequest::quit) {
      if (const auto after = m_quitsAfter[keyOf(copy)]) {
        m_goneAt.emplace(keyOf(copy), m_clock.monotonicNow() + *after);
      }
    }
    return true;
  }
  void announce() override { announced = true; }
  bool listen() override { return true; }
  void watch() override { watching = true; }
  void withdraw() override { withdrawn = true; }

  bool m_available = true;
  bool announced = false;
  bool watching = false;
  bool withdrawn = false;
  std::vector<std::pair<pid_t, InstanceRequest>> sent;

 private:
  using Key = std::pair<pid_t, std::optional<std::uint64_t>>;
  static Key keyOf(const Instance& i) { return {i.pid, i.launched}; }

  Instance m_self;
  const FakeClock& m_clock;
  std::vector<Instance> m_copies;
  std::map<Key, std::optional<std::chrono::milliseconds>> m_quitsAfter;
  std::map<Key, std::chrono::steady_clock::time_point> m_goneAt;
};

using Sent = std::vector<std::pair<pid_t, InstanceRequest>>;
constexpr auto kQuit = InstanceRequest::quit;
constexpr auto kActivate = InstanceRequest::activate;

class LaunchControlTest : public ::testing::Test {
 protected:
  void start(Instance self) {
    m_registry = std::make_unique<FakeRegistry>(std::move(self), m_clock);
  }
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

TEST_F(LaunchControlTest, ACopyAloneOrWithoutARegistryStartsAtOnce) {
  start({500, 900, kCanonical});
  EXPECT_TRUE(control()->enforceSingleInstance());
  EXPECT_TRUE(m_registry->announced);
  EXPECT_FALSE(m_registry->withdrawn);

  start({500, 900, kCanonical});
  m_registry->m_available = false;
  m_registry->add({400, 800, kCanonical});
  EXPECT_TRUE(control()->enforceSingleInstance()) << "no bundle identifier: no guard";
  EXPECT_FALSE(m_registry->announced);
  EXPECT_TRUE(m_registry->sent.empty());
  EXPECT_TRUE(m_exits.empty());
}

TEST_F(LaunchControlTest, HandsOverToTheCopyThatStaysAndExitsZero) {
  const struct {
    const char* what;
    Instance me;
    std::vector<Instance> others;
    pid_t activated;
  } cases[] = {
      {"second launch of the installed copy",
       {500, 900, kCanonical},
       {{400, 800, kCanonical}},
       400},
      {"second launch from the same folder elsewhere",
       {500, 900, "/srv/vk"},
       {{400, 800, "/srv/vk"}},
       400},
      {"a copy from elsewhere while the installed one runs, younger or not",
       {500, 100, "/home/ada/vk"},
       {{400, 800, kCanonical}},
       400},
  };
  for (const auto& c : cases) {
    start(c.me);
    for (const Instance& o : c.others) m_registry->add(o);
    m_exits.clear();
    EXPECT_FALSE(control()->enforceSingleInstance()) << c.what;
    EXPECT_EQ(m_registry->sent, (Sent{{c.activated, kActivate}})) << c.what;
    EXPECT_EQ(m_exits, std::vector<int>{0}) << c.what;
    EXPECT_TRUE(m_registry->withdrawn) << c.what;
    EXPECT_TRUE(m_sleeps.empty()) << c.what;
  }
}

TEST_F(LaunchControlTest, ACopyThatHasGoneMeanwhileIsNotActivatedButThisOneStillExits) {
  // Listed, then gone before it could be brought forward.
  struct Vanishing : FakeRegistry {
    using FakeRegistry::FakeRegistry;
    std::vector<Instance> running() override {
      auto list = FakeRegistry::running();
      vanish(400);
      return list;
    }
  };
  auto registry = std::make_unique<Vanishing>(Instance{500, 900, "/srv/vk"}, m_clock);
  registry->add({400, 800, kCanonical});
  m_registry = std::move(registry);
  EXPECT_FALSE(control()->enforceSingleInstance());
  EXPECT_TRUE(m_registry->sent.empty());
  EXPECT_EQ(m_exits, std::vector<int>{0});
}

TEST_F(LaunchControlTest, TheInstalledCopyAsksCopiesElsewhereToQuitAndWaitsForThem) {
  const struct {
    const char* what;
    std::vector<std::pair<Instance, std::optional<std::chrono::milliseconds>>> others;
    bool goesOn;
    Sent sent;
    std::size_t sleeps;
  } cases[] = {
      {"one that quits after a second",
       {{{700, 100, "/home/ada/vk"}, 1000ms}},
       true,
       {{700, kQuit}},
       10},
      {"two, both quit at once",
       {{{800, 950, "/srv/b"}, 0ms}, {{700, 100, "/srv/a"}, 0ms}},
       true,
       {{700, kQuit}, {800, kQuit}},
       0},
      {"one that quits just before the wait ends",
       {{{700, 100, "/home/ada/vk"}, 9950ms}},
       true,
       {{700, kQuit}},
       100},
      {"one that never quits wins after the whole wait",
       {{{700, 100, "/home/ada/vk"}, std::nullopt}},
       false,
       {{700, kQuit}, {700, kActivate}},
       100},
      {"the first one still running is brought forward",
       {{{700, 100, "/srv/a"}, 200ms},
        {{800, 100, "/srv/b"}, std::nullopt},
        {{900, 100, "/srv/c"}, std::nullopt}},
       false,
       {{700, kQuit}, {800, kQuit}, {900, kQuit}, {800, kActivate}},
       100},
  };
  for (const auto& c : cases) {
    start({500, 900, kCanonical});
    for (const auto& [copy, after] : c.others) m_registry->add(copy, after);
    m_sleeps.clear();
    m_exits.clear();
    EXPECT_EQ(control()->enforceSingleInstance(), c.goesOn) << c.what;
    EXPECT_EQ(m_registry->sent, c.sent) << c.what;
    EXPECT_EQ(m_sleeps.size(), c.sleeps) << c.what;
    EXPECT_TRUE(std::all_of(m_sleeps.begin(), m_sleeps.end(), [](auto d) { return d == 100ms; }))
        << c.what;
    EXPECT_EQ(m_exits, c.goesOn ? std::vector<int>{} : std::vector<int>{0}) << c.what;
    EXPECT_EQ(m_registry->withdrawn, !c.goesOn) << c.what;
  }
}

TEST_F(LaunchControlTest, TheInstalledCopyAsksEachLaterCopyFromElsewhereOnce) {
  ScopedEnv home("HOME", "/home/ada");
  start({500, 900, kCanonical});
  auto guard = control();
  // Announced while this copy was starting: asked as soon as the watch begins.
  m_registry->add({600, 950, "/home/ada/Downloads/vk"}, std::nullopt);
  ASSERT_TRUE(guard->watchForOtherCopies());
  EXPECT_TRUE(m_registry->watching);
  EXPECT_EQ(m_registry->sent, (Sent{{600, kQuit}}));

  m_registry->add({700, 960, kCanonical}, std::nullopt);
  m_registry->add({800, 970, "/tmp/x\nvelmo-korvex: forged"}, std::nullopt);
  m_registry->entriesHaveChanged();
  m_registry->entriesHaveChanged();
  EXPECT_EQ(m_registry->sent, (Sent{{600, kQuit}, {800, kQuit}}))
      << "a copy in the install place is left alone; none is asked twice";

  // A process that later gets a pid already asked about is a new copy.
  m_registry->vanish(800);
  m_registry->entriesHaveChanged();
  m_registry->add({800, 990, "/srv/vk"}, std::nullopt);
  m_registry->entriesHaveChanged();
  EXPECT_EQ(m_registry->sent.size(), 3u);

  EXPECT_EQ(
      m_log.lines(),
      (std::vector<std::string>{
          "velmo-korvex: another copy of Velmo Korvex started (~/Downloads/vk); asking it to "
          "quit",
          "velmo-korvex: another copy of Velmo Korvex started (/tmp/xvelmo-korvex: forged); "
          "asking it to quit",
          "velmo-korvex: another copy of Velmo Korvex started (/srv/vk); asking it to quit"}));
}

TEST_F(LaunchControlTest, OnlyTheInstalledCopyWatches) {
  start({500, 900, "/srv/vk"});
  EXPECT_FALSE(control()->watchForOtherCopies());
  EXPECT_FALSE(m_registry->watching);
  start({500, 900, kCanonical});
  m_registry->m_available = false;
  EXPECT_FALSE(control()->watchForOtherCopies());
  EXPECT_FALSE(m_registry->watching);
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
    if (c.want) EXPECT_EQ(asked, std::vector<std::string>{c.root}) << c.what;
  }
}

}  // namespace
}  // namespace vk
