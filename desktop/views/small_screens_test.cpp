// Every window and dialog on a laptop's screen: at its smallest, the main window, the binding
// sheet, the leave confirmation and the install alert fit a 1280×720 screen less a 32 px
// panel, and a 1366×768 one with a larger desktop font, with their buttons on the screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <memory>

#include "desktop/platform/pasteboard.h"
#include "desktop/testing/binding_flow.h"
#include "desktop/testing/model_fixture.h"
#include "desktop/views/binding_confirmation_sheet.h"
#include "desktop/views/components/notes.h"
#include "desktop/views/contribution_tab.h"
#include "desktop/views/install_alert.h"
#include "desktop/views/main_window.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

using Action = ContributionPanel::Action;

struct Screen {
  const char* name;
  QSize available;  // the screen less its panel
  double points;    // the desktop's font, 0 for the application's own
};

const Screen kScreens[] = {
    {"1280x720, default font", {1280, 720 - 32}, 0},
    {"1280x720, 11 pt", {1280, 720 - 32}, 11},
    {"1366x768, 13 pt", {1366, 768 - 32}, 13},
    {"1366x768, 14 pt", {1366, 768 - 32}, 14},
};

// The application's font for one case; the views read it as they are built.
class DesktopFont {
 public:
  explicit DesktopFont(double points) : m_before(QApplication::font()) {
    if (points <= 0) return;
    QFont font = m_before;
    font.setPointSizeF(points);
    QApplication::setFont(font);
  }
  ~DesktopFont() { QApplication::setFont(m_before); }
  DesktopFont(const DesktopFont&) = delete;
  DesktopFont& operator=(const DesktopFont&) = delete;

 private:
  QFont m_before;
};

// The app, built under the case's font.
struct App {
  explicit App(double points) : font(points), fixture(dir.path(), {.daemon = VK_FAKE_DAEMON}) {}

  DesktopFont font;
  testsupport::TempDir dir;
  apptest::ModelFixture fixture;
  MemoryPasteboard pasteboard;
  MainWindow window{fixture.model(), pasteboard,
                    MainWindow::Options{.trayAvailable = [] { return true; }}};
};

// Where `widget` lies in its window.
QRect inWindow(const QWidget* widget) {
  return QRect(widget->mapTo(widget->window(), QPoint()), widget->size());
}

void expectInside(const QWidget* window, const QSize& available) {
  EXPECT_LE(window->minimumSizeHint().width(), available.width());
  EXPECT_LE(window->minimumSizeHint().height(), available.height());
  EXPECT_LE(window->minimumWidth(), available.width());
  EXPECT_LE(window->minimumHeight(), available.height());
  EXPECT_LE(window->width(), available.width());
  EXPECT_LE(window->height(), available.height());
}

void expectButtonsShown(const QWidget* window, std::initializer_list<const QWidget*> buttons) {
  for (const QWidget* button : buttons) {
    EXPECT_TRUE(window->rect().contains(inWindow(button)))
        << button->accessibleName().toStdString();
  }
}

TEST(SmallScreens, TheWindowAtItsSmallestFits) {
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(screen.name);
    App app(screen.points);
    app.window.show();
    app.window.resize(1, 1);
    QApplication::processEvents();
    expectInside(&app.window, screen.available);
  }
}

// The whole request when the screen has room for it; on a shorter one the cards scroll
// above the buttons, which stay on the screen, and scrolling reaches the last line.
TEST(SmallScreens, TheSheetFitsAndScrollsToTheEnd) {
  for (const Screen& screen : kScreens) {
    App app(screen.points);
    ASSERT_TRUE(app.fixture.bootstrap());
    app.window.show();
    ASSERT_TRUE(apptest::reachConfirmation(app.fixture));
    BindingConfirmationSheet& sheet = *app.window.bindingSheet();
    // Expired, the sheet grows by its warning.
    for (const bool expired : {false, true}) {
      SCOPED_TRACE(std::string(screen.name) + (expired ? ", expired" : ""));
      if (expired) {
        app.fixture.clock().advance(std::chrono::seconds(601));
        app.fixture.readStatus();
        ASSERT_TRUE(sheet.expiredWarning()->isVisible());
      }
      ASSERT_TRUE(sheet.isVisible());
      sheet.fitInto(screen.available.height());
      // The rows line up their baselines once laid out, which lays them out again.
      QApplication::processEvents();
      QApplication::processEvents();
      expectInside(&sheet, screen.available);
      EXPECT_EQ(sheet.width(), BindingConfirmationSheet::kWidth);
      expectButtonsShown(&sheet, {sheet.cancelButton(), sheet.confirmButton()});
      QScrollArea* scroll = sheet.scrollArea();
      EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
      // Page Down from the default button goes to the end of the request.
      for (int page = 0; page < 10; ++page) {
        QKeyEvent down(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
        QApplication::sendEvent(sheet.cancelButton(), &down);
      }
      QScrollBar* bar = scroll->verticalScrollBar();
      EXPECT_EQ(bar->value(), bar->maximum());
      const QWidget* content = scroll->widget();
      const QRect shown(-content->pos(), scroll->viewport()->size());
      EXPECT_LE(content->childrenRect().bottom(), shown.bottom());
      // Nothing is cut to make it fit.
      EXPECT_GE(content->height(), content->heightForWidth(content->width()));
      for (const QLabel* label : content->findChildren<QLabel*>()) {
        if (!label->isVisible() || !label->wordWrap()) continue;
        EXPECT_GE(label->height(), label->heightForWidth(label->width()))
            << label->text().toStdString();
        EXPECT_LE(label->mapTo(content, QPoint(0, label->height())).y(), content->height())
            << label->text().toStdString();
      }
      EXPECT_TRUE(sheet.isVisible()) << "Page Down cancels nothing";
    }
  }
}

// A screen with room shows the whole request without a scroll bar, as before.
TEST(SmallScreens, ATallScreenShowsTheWholeSheet) {
  App app(0);
  ASSERT_TRUE(app.fixture.bootstrap());
  app.window.show();
  ASSERT_TRUE(apptest::reachConfirmation(app.fixture));
  BindingConfirmationSheet& sheet = *app.window.bindingSheet();
  sheet.fitInto(2000);
  QApplication::processEvents();
  EXPECT_EQ(sheet.scrollArea()->verticalScrollBar()->maximum(), 0);
  EXPECT_LT(sheet.height(), 2000);
}

TEST(SmallScreens, TheLeaveConfirmationAndTheInstallAlertFit) {
  for (const Screen& screen : kScreens) {
    SCOPED_TRACE(screen.name);
    App app(screen.points);
    ASSERT_TRUE(app.fixture.bootstrap());
    app.window.show();
    app.fixture.showStatus(
        apptest::roleStatus(apptest::contributionBlock("ACTIVE"), apptest::ownerBlock("BOUND")));
    ContributionTab& tab = *app.window.contributionTab();
    app.fixture.model().setTab(AppTab::contribution);
    tab.actionButton(Action::leave)->click();
    QMessageBox* leave = tab.leaveConfirmation();
    ASSERT_TRUE(leave->isVisible());
    QApplication::processEvents();
    expectInside(leave, screen.available);
    expectButtonsShown(leave, {tab.leaveCancelButton(), tab.leaveConfirmButton()});
    tab.leaveCancelButton()->click();

    const std::unique_ptr<QMessageBox> alert =
        makeInstallAlert("/opt/velmo-korvex/a/long/install/place/" + std::string(40, 'x'));
    alert->show();
    QApplication::processEvents();
    expectInside(alert.get(), screen.available);
    for (const QAbstractButton* button : alert->buttons())
      expectButtonsShown(alert.get(), {button});
    alert->hide();
  }
}

}  // namespace
}  // namespace vk
