/*
 * Tests the main window through its public accessors and a model fixture: the opening and smallest
 * content sizes, the seven tabs in order, the tab selection following the model both ways, the
 * header for each release tier, quitting, and what a close does with and without a tray. The
 * fixture class builds its members in declaration order, so the temporary directory exists before
 * the model fixture uses it and the window is made last from the model, pasteboard and actions.
 * Two helper event filters watch the whole application: one swallows the Quit event so the test
 * program survives it, the other records every top-level widget shown. The last tests walk all of
 * the window's children for plain-text labels and named buttons.
 */
#include "desktop/views/main_window.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QTabBar>
#include <QTabWidget>

#include "desktop/platform/pasteboard.h"
#include "desktop/testing/model_fixture.h"
#include "desktop/testing/qt_printers.h"
#include "desktop/views/app_actions.h"
#include "desktop/views/components/capsule.h"
#include "desktop/views/components/status_line.h"
#include "desktop/views/components/text_label.h"
#include "desktop/views/node_tab.h"
#include "desktop/views/window_header.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

using apptest::ModelFixture;

class MainWindowTest : public ::testing::Test {
 protected:
  // The default setup runs the fake daemon; ProductWindowTest passes its own setup through this
  // constructor.
  explicit MainWindowTest(ModelFixture::Setup setup = {.daemon = VK_FAKE_DAEMON})
      : fixture(dir.path(), std::move(setup)) {}

  testsupport::TempDir dir;
  ModelFixture fixture;
  MemoryPasteboard pasteboard;
  // The window's Options lambda reads this flag at every close, so a test can change it between
  // two closes.
  bool trayAvailable = true;
  AppActions actions{fixture.model(), pasteboard};
  MainWindow window{fixture.model(), pasteboard, actions,
                    MainWindow::Options{.trayAvailable = [this] { return trayAvailable; }}};
};

TEST_F(MainWindowTest, TitleSizesAndTheSevenTabsInOrder) {
  EXPECT_EQ(window.windowTitle(), "Velmo Korvex");
  // The sizes are the content's; the menu bar inside the window comes on top.
  window.show();
  QApplication::processEvents();
  // At the test's font, contentSize gives the design's 720 x 600 while the screen leaves room for
  // it.
  EXPECT_EQ(window.centralWidget()->size(), QSize(720, 600));
  // The central widget starts just below the menu bar, so the bar's height was added to the window
  // rather than taken from the content.
  EXPECT_EQ(window.centralWidget()->y(), window.menuBar()->height());
  // The window's minimum, set from contentMinimum plus the menu bar, holds the resize back, so the
  // content lands exactly at the design's minimum of 680 x 560.
  window.resize(100, 100);
  QApplication::processEvents();
  EXPECT_EQ(window.centralWidget()->size(), QSize(680, 560));
  const QStringList titles = {"Overview",     "Node",     "Network", "Capabilities",
                              "Contribution", "Activity", "Settings"};
  ASSERT_EQ(window.tabs()->count(), titles.size());
  for (int i = 0; i < titles.size(); ++i) EXPECT_EQ(window.tabs()->tabText(i), titles[i]);
  // page() makes the lazy page's content, and nodeTab() casts that same widget, so both return one
  // object.
  EXPECT_EQ(window.page(AppTab::node), window.nodeTab());
}

TEST_F(MainWindowTest, TabFollowsTheModelBothWays) {
  EXPECT_EQ(window.tabs()->currentIndex(), 0);
  // setTab emits changed, whose refresh sets the tab widget's index at once, with no event
  // processing: network is index 2.
  fixture.model().setTab(AppTab::network);
  EXPECT_EQ(window.tabs()->currentIndex(), 2);
  // Index 5 maps through kAllTabs to activity in the currentChanged handler, which writes it back
  // to the model.
  window.tabs()->setCurrentIndex(5);
  EXPECT_EQ(fixture.model().tab(), AppTab::activity);
  // A refresh keeps the person's choice.
  fixture.readStatus();
  EXPECT_EQ(window.tabs()->currentIndex(), 5);
}

TEST_F(MainWindowTest, DeveloperPreviewHeader) {
  EXPECT_EQ(window.header()->title()->text(), "Velmo Korvex V2");
  EXPECT_EQ(window.header()->subtitle()->text(),
            "This computer's node in the Velmo Korvex network.");
  ASSERT_NE(window.header()->previewBadge(), nullptr);
  EXPECT_EQ(window.header()->previewBadge()->text(), "DEVELOPER PREVIEW");
  EXPECT_EQ(window.header()->environmentBadge()->value(),
            QString::fromStdString(fixture.model().environmentName()).toUpper());
  auto document = apptest::runningStatus();
  // With an empty name and env "test", the badge reads as below; the header updates through its
  // followModel lambda, and its accessible name adds "Network: " in front.
  document["network"]["name"] = "";
  document["network"]["env"] = "test";
  fixture.showStatus(document);
  EXPECT_EQ(window.header()->environmentBadge()->value(), "VELMO TEST");
  EXPECT_EQ(window.header()->environmentBadge()->accessibleName(), "Network: VELMO TEST");
}

TEST_F(MainWindowTest, ALongNetworkNameGivesWayToTheTitleInTheNarrowestWindow) {
  auto document = apptest::runningStatus();
  document["network"]["name"] = "Velmo Korvex Community Test Network Europe West and Beyond";
  fixture.showStatus(document);
  // The narrowest window: the title keeps its full width and height, while the environment badge
  // is shortened and ends in an ellipsis (U+2026).
  window.resize(680, 560);
  window.show();
  QApplication::processEvents();
  const TextLabel* title = window.header()->title();
  EXPECT_EQ(title->height(), title->sizeHint().height());
  EXPECT_GE(title->width(), title->fontMetrics().horizontalAdvance(title->text()));
  const Badge* badge = window.header()->environmentBadge();
  EXPECT_TRUE(badge->isShortened());
  EXPECT_TRUE(badge->text().endsWith(QChar(0x2026)));
  // The accessible name keeps the full upper-cased name even while the visible text is shortened.
  EXPECT_EQ(badge->accessibleName(),
            "Network: VELMO KORVEX COMMUNITY TEST NETWORK EUROPE WEST AND BEYOND");
  // The preview badge is never shortened and stays inside the header's width.
  EXPECT_FALSE(window.header()->previewBadge()->isShortened());
  EXPECT_LE(window.header()->previewBadge()->geometry().right(), window.header()->width());
}

class ProductWindowTest : public MainWindowTest {
 protected:
  // Same fixture at the product tier; its header has no preview badge, leaving only the
  // environment badge.
  ProductWindowTest() : MainWindowTest({.tier = ReleaseTier::product, .daemon = VK_FAKE_DAEMON}) {}
};

TEST_F(ProductWindowTest, ProductHeaderHasOneBadge) {
  EXPECT_EQ(window.header()->title()->text(), "Velmo Korvex");
  EXPECT_EQ(window.header()->previewBadge(), nullptr);
  EXPECT_EQ(window.header()->findChildren<Badge*>().size(), 1);
}

TEST_F(MainWindowTest, QuitIsAskedOfTheEntryWithControlQ) {
  int asked = 0;
  QObject::connect(&actions, &AppActions::quitRequested, [&] { ++asked; });
  EXPECT_EQ(actions.quit()->text(), "Quit Velmo Korvex (stops your node)");
  EXPECT_EQ(actions.quit()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
  bool inMenu = false;
  // Looks through every top-level menu of the menu bar for the shared quit action.
  for (QAction* menu : window.menuBar()->actions()) {
    inMenu = inMenu || menu->menu()->actions().contains(actions.quit());
  }
  EXPECT_TRUE(inMenu);
  // Triggering only emits quitRequested once; the window itself stops nothing.
  actions.quit()->trigger();
  EXPECT_EQ(asked, 1);
}

TEST(CloseActions, TheTable) {
  // All four combinations: quitting always closes; otherwise a tray hides and no tray minimises.
  EXPECT_EQ(closeActionFor(false, true), CloseAction::hide);
  EXPECT_EQ(closeActionFor(false, false), CloseAction::minimize);
  EXPECT_EQ(closeActionFor(true, true), CloseAction::close);
  EXPECT_EQ(closeActionFor(true, false), CloseAction::close);
}

TEST_F(MainWindowTest, ClosingHidesWithATrayAndMinimisesWithout) {
  window.show();
  // close() returns false because closeEvent ignores the event, and with a tray the window is
  // hidden.
  EXPECT_FALSE(window.close());  // refused: the app keeps running
  EXPECT_FALSE(window.isVisible());
  window.showAndRaise();
  EXPECT_TRUE(window.isVisible());
  trayAvailable = false;
  // Without a tray the same close minimises, so the window stays visible; showAndRaise then calls
  // showNormal.
  EXPECT_FALSE(window.close());
  EXPECT_TRUE(window.isVisible());
  EXPECT_TRUE(window.isMinimized());
  window.showAndRaise();
  EXPECT_FALSE(window.isMinimized());
}

// Takes the application's quit event after the window saw it, so the test program goes on.
class QuitStopper : public QObject {
 public:
  // Installed after a window's filter is never needed: filters run newest first, and this one is
  // made before the window, so the window sets its quitting flag before this filter swallows the
  // event.
  QuitStopper() { QCoreApplication::instance()->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Quit) return false;
    ++seen;
    // Returning true stops the Quit event, so the test run keeps going.
    return true;
  }
  int seen = 0;
};

TEST(MainWindowQuit, TheApplicationsQuitClosesIt) {
  testsupport::TempDir dir;
  ModelFixture fixture(dir.path(), {});
  MemoryPasteboard pasteboard;
  // Made before the window, so the window's filter, installed later, sees Quit first.
  QuitStopper stopper;  // filters run newest first: the window's before this one
  AppActions actions(fixture.model(), pasteboard);
  MainWindow window(fixture.model(), pasteboard, actions, {.trayAvailable = [] { return true; }});
  window.show();
  QEvent quit(QEvent::Quit);
  QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
  ASSERT_EQ(stopper.seen, 1);
  // With the quitting flag set, closeActionFor returns close, so the close is accepted even with a
  // tray.
  EXPECT_TRUE(window.close());
}

// Records the windows shown while it lives: a widget shown before it has a parent becomes a
// window of its own, which flashes on the screen before its parent takes it in.
class ShownWindows : public QObject {
 public:
  ShownWindows() { QCoreApplication::instance()->installEventFilter(this); }
  ~ShownWindows() override { QCoreApplication::instance()->removeEventFilter(this); }
  // Only widgets that are windows at their Show event are recorded; returning false lets every
  // event carry on.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
      const auto* widget = static_cast<const QWidget*>(watched);
      if (widget->isWindow()) shown.push_back({widget, widget->metaObject()->className()});
    }
    return false;
  }
  // The classes of the windows shown other than `expected`.
  QStringList others(const QWidget* expected) const {
    QStringList out;
    for (const auto& [widget, name] : shown) {
      if (widget != expected) out << name;
    }
    return out;
  }

 private:
  std::vector<std::pair<const QWidget*, QString>> shown;
};

TEST(MainWindowWindows, NoOtherWindowShowsWhileTheWindowIsBuiltOrATabFirstShows) {
  testsupport::TempDir dir;
  ModelFixture fixture(dir.path(), {.daemon = VK_FAKE_DAEMON});
  // A bootstrapped node with an active contribution, so the tabs build their fuller contents.
  ASSERT_TRUE(fixture.bootstrap());
  auto document = apptest::runningStatus();
  document["contribution"] = apptest::contributionBlock("ACTIVE");
  fixture.showStatus(document);
  MemoryPasteboard pasteboard;
  ShownWindows windows;
  AppActions actions(fixture.model(), pasteboard);
  MainWindow window(fixture.model(), pasteboard, actions, {.trayAvailable = [] { return true; }});
  // Building the window must show nothing, since its tabs are only made on first use.
  EXPECT_EQ(windows.others(&window), QStringList()) << "while the window is built";
  window.show();
  for (AppTab tab : kAllTabs) {
    // Bringing each tab to the front makes its lazy page; processEvents lets it show before the
    // check.
    fixture.model().setTab(tab);
    QApplication::processEvents();
    EXPECT_EQ(windows.others(&window), QStringList()) << "once tab " << int(tab) << " showed";
  }
}

TEST_F(MainWindowTest, EveryLabelIsPlainTextAndTheDaemonsErrorShowsAsWritten) {
  ASSERT_TRUE(fixture.bootstrap());
  auto document = apptest::runningStatus();
  document["state"] = "error";
  // The error text carries markup characters; the Node tab must show them literally after "Error:
  // ".
  document["error"] = "<b>x</b> <img src=x> A&B";
  fixture.showStatus(document);
  EXPECT_EQ(window.nodeTab()->state()->text(), "Error: <b>x</b> <img src=x> A&B");
  EXPECT_EQ(window.nodeTab()->state()->label()->text(), "Error: <b>x</b> <img src=x> A&B");
  // Covers the labels of the pages made so far, which include the Node tab that nodeTab() made
  // above.
  for (const QLabel* label : window.findChildren<QLabel*>()) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
  }
}

TEST_F(MainWindowTest, EveryButtonAndTabHasAName) {
  for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
    // Qt's own scroll and overflow arrows of the tab bar and the menu bar.
    if (qobject_cast<const QTabBar*>(button->parent()) ||
        qobject_cast<const QMenuBar*>(button->parent())) {
      continue;
    }
    // A button passes with either an accessible name or visible text.
    EXPECT_FALSE(button->accessibleName().isEmpty() && button->text().isEmpty())
        << button->metaObject()->className() << " in "
        << button->parent()->metaObject()->className();
  }
  for (int i = 0; i < window.tabs()->count(); ++i) {
    // Each tab's place was given its title as accessible name when the window was built.
    EXPECT_EQ(window.tabs()->widget(i)->accessibleName(), window.tabs()->tabText(i));
  }
}

}  // namespace
}  // namespace vk
