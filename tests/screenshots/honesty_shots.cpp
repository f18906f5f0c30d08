// The screenshot states of a node that is not as it seems: a daemon that has written nothing
// new for minutes (the node line says how long, every card built from its document says it
// shows the last known state, on every tab and in the tray menu), and a daemon in a restart
// loop that says why, at the default and the large fonts, light and dark.
#include <QMenu>
#include <chrono>
#include <string>

#include "desktop/testing/binding_flow.h"
#include "tests/screenshots/shot.h"

namespace vkshots {
namespace {

using namespace std::chrono_literals;
using vk::AppTab;

constexpr QSize kNarrow{680, 688};

Json active() {
  Json doc = vk::apptest::roleStatus(vk::apptest::contributionBlock("ACTIVE"),
                                     vk::apptest::ownerBlock("BOUND"));
  doc["activity"] = Json::array({{{"at", 1700000010}, {"kind", "start"}, {"message", "started"}},
                                 {{"at", 1700000040}, {"kind", "join"}, {"message", "joined"}}});
  return doc;
}

// The document, then two minutes of nothing new.
void quiet(Scene& s) {
  s.show(active());
  s.fixture.clock().advance(2min + 10s);
  s.fixture.readStatus();
}

// The daemon writes why it refuses to run, with its own pid, and exits.
std::string restartLoop() {
  return "status " +
         vk::apptest::errorDocumentLine(
             "identity: wallet is readable by other users (mode 644); it must be 0600 \u2014 "
             "fix the mode, the key is kept as is") +
         "\nexit 1 100\n";
}

bool backingOff(const vk::SupervisorState& state) {
  return state.kind == vk::SupervisorState::Kind::backoff;
}

// Until the reason of the daemon that went has been read.
void reasonRead(Scene& s) {
  vk::apptest::waitFor([&] { return !s.fixture.model().overview().nodeDetail.empty(); }, 10s);
}

}  // namespace

void addHonestyShots(std::vector<Shot>& list) {
  for (const AppTab tab : {AppTab::overview, AppTab::node, AppTab::network, AppTab::capabilities,
                           AppTab::contribution, AppTab::activity}) {
    list.push_back({.name = "honest-quiet-" + std::string(vk::rawValue(tab)),
                    .tab = tab,
                    .size = {720, 860},
                    .setUp = quiet});
  }
  list.push_back({.name = "honest-quiet-overview-680-dark",
                  .tab = AppTab::overview,
                  .size = kNarrow,
                  .dark = true,
                  .setUp = quiet});
  for (const double points : {14.0, 16.0}) {
    const std::string size = std::to_string(static_cast<int>(points)) + "pt";
    list.push_back({.name = "honest-quiet-overview-" + size + "-smallest",
                    .tab = AppTab::overview,
                    .fit = Shot::Fit::smallest,
                    .fontPoints = points,
                    .setUp = quiet});
    list.push_back({.name = "honest-quiet-contribution-" + size + "-smallest-dark",
                    .tab = AppTab::contribution,
                    .fit = Shot::Fit::smallest,
                    .dark = true,
                    .fontPoints = points,
                    .setUp = quiet});
    list.push_back({.name = "honest-restart-loop-overview-" + size + "-smallest",
                    .scenario = restartLoop(),
                    .until = backingOff,
                    .tab = AppTab::overview,
                    .fit = Shot::Fit::smallest,
                    .dark = points > 15,
                    .fontPoints = points,
                    .setUp = reasonRead});
    list.push_back({.name = "honest-restart-loop-node-" + size + "-smallest",
                    .scenario = restartLoop(),
                    .until = backingOff,
                    .tab = AppTab::node,
                    .fit = Shot::Fit::smallest,
                    .dark = points < 15,
                    .fontPoints = points,
                    .setUp = reasonRead});
  }
  list.push_back({.name = "honest-quiet-tray",
                  .tab = AppTab::overview,
                  .setUp = quiet,
                  .target = [](Scene& s) -> QWidget* { return s.tray.menu(); }});
  list.push_back({.name = "honest-restart-loop-overview",
                  .scenario = restartLoop(),
                  .until = backingOff,
                  .tab = AppTab::overview,
                  .setUp = reasonRead});
  list.push_back({.name = "honest-restart-loop-node-diagnostics-open",
                  .scenario = restartLoop(),
                  .until = backingOff,
                  .diagnosticsOpen = true,
                  .size = {720, 900},
                  .setUp = reasonRead});
  list.push_back({.name = "honest-restart-loop-overview-680-dark",
                  .scenario = restartLoop(),
                  .until = backingOff,
                  .tab = AppTab::overview,
                  .size = kNarrow,
                  .dark = true,
                  .setUp = reasonRead});
  list.push_back({.name = "honest-restart-loop-tray",
                  .scenario = restartLoop(),
                  .until = backingOff,
                  .tab = AppTab::overview,
                  .setUp = reasonRead,
                  .target = [](Scene& s) -> QWidget* { return s.tray.menu(); }});
}

}  // namespace vkshots
