// The whole window fed the daemon's document poll after poll, every tab in front in turn: a
// read that brings the same document lays out and paints nothing, and documents just under
// the read cap (thousands of peers or events, megabytes of text) make no more widgets than
// a small one, show no more text than the display bound, and give their rows back when a
// small document returns.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTabWidget>

#include "desktop/model/peer_rows.h"
#include "desktop/platform/pasteboard.h"
#include "desktop/testing/model_fixture.h"
#include "desktop/views/app_actions.h"
#include "desktop/views/components/text_label.h"
#include "desktop/views/main_window.h"
#include "desktop/views/network_tab.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

using nlohmann::json;

// Counts what a read leaves the window to do: layouts and paints.
class WorkCounter : public QObject {
 public:
  int layouts = 0;
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::LayoutRequest) ++layouts;
    if (event->type() == QEvent::Paint || event->type() == QEvent::UpdateRequest) ++paints;
    return false;
  }
};

// What a read leaves behind, done now, as the event loop does it: a layout may ask its
// parent's for another turn, up to the window.
void settle() {
  for (int i = 0; i < 10; ++i) {
    QCoreApplication::sendPostedEvents();
    QApplication::processEvents();
  }
}

json peer(int i) {
  json document = apptest::runningStatus();
  json p = document["peers"][i % 2];
  p["node_id"] = "0x" + std::string(60, 'a') + std::to_string(100000 + i);
  p["endpoint"] = "https://relay-" + std::to_string(i) + ".example.net:8443";
  return p;
}

// A running node with everything the views show: peers, the role blocks and a full activity
// list (the daemon keeps 50 events).
json everything() {
  json document = apptest::runningStatus();
  document["contribution"] = apptest::contributionBlock("ACTIVE");
  document["owner"] = apptest::ownerBlock("BOUND");
  json events = json::array();
  for (int i = 0; i < 50; ++i) {
    events.push_back({{"at", 1700000000 + i},
                      {"kind", "peer"},
                      {"message", "Verified 0xaa" + std::to_string(i)}});
  }
  document["activity"] = events;
  return document;
}

// Documents just under the 2 MiB read cap, written compactly.
json manyPeers() {
  json document = everything();
  document["peers"] = json::array();
  for (int i = 0; i < 3000; ++i) document["peers"].push_back(peer(i));
  return document;
}
json manyEvents() {
  json document = everything();
  document["activity"] = json::array();
  for (int i = 0; i < 19500; ++i) {
    document["activity"].push_back(
        {{"at", 1700000000 + i},
         {"kind", i % 2 ? "peer" : "network"},
         {"message", "Verified 0x1234…abcd (velmo_first_party): ready"}});
  }
  return document;
}
json hugeError() {
  json document = everything();
  document["network"]["state"] = "degraded";
  std::string reason;
  while (reason.size() < 1900000) reason += "directory: fetch https://127.0.0.1:8443 failed: ";
  document["network"]["reason"] = reason;
  document["state"] = "running";
  return document;
}
json hugeName() {
  json document = everything();
  document["network"]["name"] = std::string(500000, 'N');
  return document;
}

class WindowPollsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.resizeContent(MainWindow::kContentSize);
    window.show();
    settle();
  }
  void poll(const json& document) {
    fixture.showStatusText(document.dump());
    ASSERT_TRUE(fixture.model().status().has_value()) << "the document was not read";
    settle();
  }
  void front(AppTab tab) {
    fixture.model().setTab(tab);
    settle();
  }
  qsizetype widgets() const { return window.findChildren<QWidget*>().size(); }
  NetworkTab* network() const { return qobject_cast<NetworkTab*>(window.page(AppTab::network)); }

  testsupport::TempDir dir;
  apptest::ModelFixture fixture{dir.path(), {}};
  MemoryPasteboard pasteboard;
  AppActions actions{fixture.model(), pasteboard};
  MainWindow window{fixture.model(), pasteboard, actions, {.trayAvailable = [] { return true; }}};
};

TEST_F(WindowPollsTest, AReadOfTheSameDocumentLaysOutAndPaintsNothing) {
  const json documents[] = {everything(), hugeError(), hugeName()};
  for (const json& document : documents) {
    for (AppTab tab : kAllTabs) {
      SCOPED_TRACE(std::string(rawValue(tab)) + " " +
                   document["network"]["name"].get<std::string>().substr(0, 20));
      front(tab);
      poll(document);
      WorkCounter counter;
      QApplication::instance()->installEventFilter(&counter);
      for (int read = 0; read < 3; ++read) poll(document);
      QApplication::instance()->removeEventFilter(&counter);
      EXPECT_EQ(counter.layouts, 0);
      EXPECT_EQ(counter.paints, 0);
    }
  }
}

TEST_F(WindowPollsTest, DocumentsAtTheCapCostWhatAScreenShowsAndGiveItBack) {
  poll(everything());
  for (AppTab tab : kAllTabs) front(tab);
  const qsizetype small = widgets();
  struct {
    const char* what;
    json document;
  } cases[] = {
      {"3000 peers", manyPeers()},
      {"19 500 events", manyEvents()},
      {"a 1.9 MB network error", hugeError()},
      {"a 500 000-character name", hugeName()},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (AppTab tab : kAllTabs) {
      SCOPED_TRACE(rawValue(tab));
      front(tab);
      // Two reads, two seconds apart, as the daemon writes them.
      poll(c.document);
      c.document["updated_at"] = c.document["updated_at"].get<std::int64_t>() + 2;
      poll(c.document);
      // No widget per peer or event: what the small document made, and a few more.
      EXPECT_LE(widgets(), small + 64);
      for (const QLabel* label : window.findChildren<QLabel*>()) {
        EXPECT_LE(label->text().size(), 2 * kDisplayBound + 1);
        EXPECT_LE(label->accessibleName().size(), kDisplayBound + 64);
        EXPECT_LE(label->toolTip().size(), 12 * kToolTipBound);
      }
    }
    // The small document again: its rows and widgets, no more.
    poll(everything());
    for (AppTab tab : kAllTabs) front(tab);
    EXPECT_EQ(widgets(), small);
    EXPECT_EQ(network()->peers()->rowCount(), 2);
  }
}

}  // namespace
}  // namespace vk
