// Every window and dialog on a laptop's screen: at its smallest, the main window, the binding
// sheet, the leave confirmation and the install alert fit a 1280×720 screen less a 32 px
// panel, and a 1366×768 one with a larger desktop font, with their buttons on the screen;
// from 10 to 16 pt, every label keeps its words whole and no page scrolls sideways, the
// window opens inside the screen's available area, and Confirm binding can be pressed only
// while the owner check code and its note are in view.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <cstdlib>
#include <memory>
#include <string>

#include "desktop/platform/pasteboard.h"
#include "desktop/testing/binding_flow.h"
#include "desktop/testing/model_fixture.h"
#include "desktop/testing/qt_printers.h"
#include "desktop/views/app_actions.h"
#include "desktop/views/binding_confirmation_sheet.h"
#include "desktop/views/components/advanced.h"
#include "desktop/views/components/copyable_id.h"
#include "desktop/views/components/field.h"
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

// A desktop in a language: the face its font settings give the interface and the locale
// the times are worded in. In ja_JP fontconfig gives the CJK face, whose lines are taller.
struct Language {
  const char* locale;
  const char* family;  // "" for the application's own
};

const Language kLanguages[] = {{"en_US", ""}, {"ja_JP", "Noto Sans CJK JP"}};
const Language kNoLanguage = {"C", ""};

// The application's font for one case; the views read it as they are built.
class DesktopFont {
 public:
  explicit DesktopFont(double points, const QString& family = QString())
      : m_before(QApplication::font()) {
    if (points <= 0 && family.isEmpty()) return;
    QFont font = m_before;
    if (!family.isEmpty()) font.setFamily(family);
    if (points > 0) font.setPointSizeF(points);
    QApplication::setFont(font);
  }
  ~DesktopFont() { QApplication::setFont(m_before); }
  DesktopFont(const DesktopFont&) = delete;
  DesktopFont& operator=(const DesktopFont&) = delete;

 private:
  QFont m_before;
};

// The app, built under the case's font. The screens are pretended: a poll of the model's own
// would fit the sheet to the real (offscreen) screen again, so the test reads the status
// itself.
struct App {
  static AppModel::Periods testReadsOnly() {
    AppModel::Periods periods;
    periods.statusPoll = std::chrono::hours(1);
    periods.startPollLimit = std::chrono::milliseconds(0);
    return periods;
  }
  explicit App(double points, const Language& language = kNoLanguage)
      : font(points, QString::fromUtf8(language.family)),
        fixture(dir.path(),
                {.daemon = VK_FAKE_DAEMON, .periods = testReadsOnly(), .locale = language.locale}) {
  }

  DesktopFont font;
  testsupport::TempDir dir;
  apptest::ModelFixture fixture;
  MemoryPasteboard pasteboard;
  AppActions actions{fixture.model(), pasteboard};
  MainWindow window{fixture.model(), pasteboard, actions,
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

// The widest word of the label as its font draws it.
int widestWord(const QLabel* label) {
  const QFontMetrics metrics(label->font());
  int widest = 0;
  for (const QString& word : label->text().simplified().split(QLatin1Char(' '))) {
    widest = std::max(widest, metrics.horizontalAdvance(word));
  }
  return widest;
}

// Every label of a row in `place` (the diagnostics opened) holds its longest word, and
// nothing scrolls sideways. Gives the number of rows.
int expectWordsWhole(QWidget* place, QScrollArea* scroll) {
  for (Advanced* section : place->findChildren<Advanced*>()) section->setOpen(true);
  QApplication::processEvents();
  QApplication::processEvents();
  int fields = 0;
  for (const Field* field : place->findChildren<Field*>()) {
    if (!field->isVisibleTo(place)) continue;
    ++fields;
    const QLabel* label = field->labelWidget();
    EXPECT_GE(label->contentsRect().width(), widestWord(label)) << label->text().toStdString();
  }
  EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0);
  return fields;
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
      EXPECT_EQ(sheet.width(), sheet.sheetWidth());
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

// The window on a 1280×720 screen less its panel, filling it and at its smallest there, for
// desktop fonts from 10 to 16 pt: each tab and the binding sheet.
TEST(SmallScreens, LabelsKeepTheirWordsAtEveryFontSize) {
  const QSize available{1280, 720 - 32};
  for (const double points : {10.0, 12.0, 14.0, 16.0}) {
    App app(points);
    ASSERT_TRUE(app.fixture.bootstrap());
    app.window.show();
    const int menu = app.window.menuBar()->sizeHint().height();
    const QSize room(available.width(), available.height() - menu);
    const QSize smallest = MainWindow::contentMinimum(QApplication::font(), room);
    EXPECT_GE(smallest.width(), MainWindow::kContentMinimum.width());
    EXPECT_EQ(smallest.height(), MainWindow::kContentMinimum.height());
    app.fixture.showStatus(
        apptest::roleStatus(apptest::contributionBlock("ACTIVE"), apptest::ownerBlock("BOUND")));
    for (const QSize& size : {room, smallest}) {
      app.window.resizeContent(size);
      for (const AppTab tab : kAllTabs) {
        SCOPED_TRACE(std::to_string(points) + " pt, " + std::to_string(size.width()) + "x" +
                     std::to_string(size.height()) + ", tab " + std::to_string(int(tab)));
        app.fixture.model().setTab(tab);
        QApplication::processEvents();
        QWidget* page = app.window.page(tab);
        auto* scroll = qobject_cast<QScrollArea*>(page);
        ASSERT_NE(scroll, nullptr);
        expectWordsWhole(page, scroll);
      }
    }
    ASSERT_TRUE(apptest::reachConfirmation(app.fixture));
    BindingConfirmationSheet& sheet = *app.window.bindingSheet();
    sheet.fitInto(available.height());
    SCOPED_TRACE(std::to_string(points) + " pt, the sheet");
    EXPECT_EQ(expectWordsWhole(&sheet, sheet.scrollArea()), 7);
    EXPECT_LE(sheet.width(), available.width());
  }
}

// A font changed while the app runs widens the label columns and the window's minimum.
TEST(SmallScreens, ARunningWindowFollowsANewFont) {
  App app(10);
  ASSERT_TRUE(app.fixture.bootstrap());
  app.window.show();
  app.fixture.model().setTab(AppTab::overview);
  QApplication::processEvents();
  QWidget* overview = app.window.page(AppTab::overview);
  const int before = app.window.centralWidget()->minimumWidth();
  DesktopFont larger(16);
  QApplication::processEvents();
  expectWordsWhole(overview, qobject_cast<QScrollArea*>(overview));
  EXPECT_GT(app.window.centralWidget()->minimumWidth(), before);
  // Grown, it still lies inside the screen's available area.
  const QRect area = app.window.screen()->availableGeometry();
  EXPECT_TRUE(area.contains(app.window.frameGeometry()))
      << describe(app.window.frameGeometry()) << " on " << describe(area);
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

// Where `part` lies in `sheet`.
QRect inSheet(const QWidget* part, const BindingConfirmationSheet& sheet) {
  return QRect(part->mapTo(&sheet, QPoint()), part->size());
}

// The whole owner check code and its note lie in the part of the request the sheet shows.
bool codeShown(const BindingConfirmationSheet& sheet) {
  const QRect shown = inSheet(sheet.scrollArea()->viewport(), sheet) & sheet.rect();
  return shown.contains(inSheet(sheet.code(), sheet)) &&
         shown.contains(inSheet(sheet.codeNote(), sheet));
}

// A click or a key could press Confirm binding now.
bool confirmPressable(const BindingConfirmationSheet& sheet) {
  const QPushButton* confirm = sheet.confirmButton();
  return confirm->isEnabled() && confirm->isVisible() &&
         sheet.rect().intersects(inSheet(confirm, sheet));
}

void press(QWidget* target, int key) {
  QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
  QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(target, &down);
  QApplication::sendEvent(target, &up);
}

// On a laptop's screen less its panel, at every desktop font from 10 to 16 pt, in English and
// in Japanese: wherever the request is scrolled to, Confirm binding can be pressed exactly
// while the whole owner check code and its note are in view, and there is a place where they
// are.
TEST(SmallScreens, ConfirmCanBePressedOnlyWithTheCheckCodeInView) {
  if (!QFontDatabase::hasFamily(QString::fromUtf8(kLanguages[1].family))) {
    ADD_FAILURE() << kLanguages[1].family
                  << " is not installed (scripts/setup installs fonts-noto-cjk)";
  }
  const QSize screens[] = {{1280, 720 - 32}, {1366, 768 - 32}};
  for (const Language& language : kLanguages) {
    for (const double points : {10.0, 11.0, 12.0, 13.0, 14.0, 15.0, 16.0}) {
      App app(points, language);
      ASSERT_TRUE(app.fixture.bootstrap());
      app.window.show();
      ASSERT_TRUE(apptest::reachConfirmation(app.fixture));
      BindingConfirmationSheet& sheet = *app.window.bindingSheet();
      for (const QSize& available : screens) {
        SCOPED_TRACE(std::string(language.locale) + ", " + std::to_string(points) + " pt, " +
                     describe(available));
        sheet.fitInto(available.height());
        QApplication::processEvents();
        QApplication::processEvents();
        expectInside(&sheet, available);
        QScrollBar* bar = sheet.scrollArea()->verticalScrollBar();
        int pressable = 0;
        for (int value = bar->minimum(); value <= bar->maximum(); ++value) {
          bar->setValue(value);
          const bool shown = codeShown(sheet);
          EXPECT_EQ(confirmPressable(sheet), shown) << "scrolled to " << value;
          EXPECT_EQ(sheet.scrollHint()->isVisible(), !shown) << "scrolled to " << value;
          pressable += shown ? 1 : 0;
        }
        EXPECT_GT(pressable, 0) << "the code never comes whole into view";
      }
    }
  }
}

// From the top of a request too tall for the screen, Tab reaches Confirm binding only past the
// owner check code, which it brings whole into view. Scrolled away from the code, Confirm
// hands the focus to Cancel, and Return, which only ever presses Cancel, signs nothing.
TEST(SmallScreens, TheKeyboardReachesConfirmOnlyPastTheCheckCode) {
  App app(16);
  ASSERT_TRUE(app.fixture.bootstrap());
  app.window.show();
  ASSERT_TRUE(apptest::reachConfirmation(app.fixture));
  BindingConfirmationSheet& sheet = *app.window.bindingSheet();
  sheet.fitInto(720 - 32);
  QApplication::processEvents();
  QApplication::processEvents();
  QScrollBar* bar = sheet.scrollArea()->verticalScrollBar();
  bar->setValue(0);
  ASSERT_FALSE(codeShown(sheet));
  EXPECT_FALSE(sheet.confirmButton()->isEnabled());
  EXPECT_TRUE(sheet.scrollHint()->isVisible());
  EXPECT_EQ(sheet.scrollHint()->text(), "Scroll to the owner check code to confirm.");
  EXPECT_EQ(sheet.confirmButton()->accessibleDescription(), sheet.scrollHint()->text());

  sheet.activateWindow();
  sheet.velmoID()->copyButton()->setFocus(Qt::TabFocusReason);
  bool pastCode = false;
  bool reached = false;
  for (int step = 0; step < 8 && !reached; ++step) {
    press(sheet.focusWidget(), Qt::Key_Tab);
    const QWidget* focus = sheet.focusWidget();
    if (focus == sheet.code()) {
      pastCode = true;
      EXPECT_TRUE(codeShown(sheet)) << "the code has the focus out of view";
    }
    if (focus == sheet.confirmButton()) {
      reached = true;
      EXPECT_TRUE(pastCode);
      EXPECT_TRUE(codeShown(sheet));
    }
  }
  ASSERT_TRUE(reached);
  EXPECT_FALSE(sheet.scrollHint()->isVisible());
  EXPECT_TRUE(sheet.confirmButton()->accessibleDescription().isEmpty());

  for (int page = 0; page < 10; ++page) press(sheet.focusWidget(), Qt::Key_PageUp);
  EXPECT_EQ(bar->value(), 0);
  EXPECT_FALSE(sheet.confirmButton()->isEnabled());
  EXPECT_EQ(sheet.focusWidget(), sheet.cancelButton());
  press(sheet.focusWidget(), Qt::Key_Return);
  EXPECT_FALSE(app.fixture.model().confirmation());
  EXPECT_FALSE(app.fixture.model().pendingBind());
}

// The window opens inside the available area of its screen at every desktop font: sized for
// the font, centred there, never larger than the area (its pages scroll instead). On the
// test's own screen, and placed on laptops' screens less a 32 px panel, one of them 1366x768
// at one and a half times the font DPI, whose logical pixels leave 910x491.
TEST(SmallScreens, TheWindowOpensInsideTheAvailableArea) {
  const double fonts[] = {10, 11, 12, 13, 14, 15, 16};
  for (const double points : fonts) {
    SCOPED_TRACE(std::to_string(points) + " pt, the test's screen");
    App app(points);
    app.window.show();
    QApplication::processEvents();
    const QRect area = app.window.screen()->availableGeometry();
    EXPECT_TRUE(area.contains(app.window.frameGeometry()))
        << describe(app.window.frameGeometry()) << " on " << describe(area);
  }
  const QRect areas[] = {{0, 0, 1280, 720 - 32}, {0, 32, 1366, 768 - 32}, {0, 21, 910, 491}};
  for (const double points : fonts) {
    App app(points);
    app.window.show();
    for (const QRect& area : areas) {
      SCOPED_TRACE(std::to_string(points) + " pt, " + describe(area));
      app.window.placeIn(area);
      QApplication::processEvents();
      const QRect frame = app.window.frameGeometry();
      EXPECT_TRUE(area.contains(frame)) << describe(frame) << " in " << describe(area);
      EXPECT_LE(std::abs(frame.center().x() - area.center().x()), 1) << describe(frame);
      EXPECT_LE(std::abs(frame.center().y() - area.center().y()), 1) << describe(frame);
      expectInside(&app.window, area.size());
      // Less the frame (the offscreen platform's is 2 px wide) and the menu bar.
      const QRect inner = app.window.geometry();
      const QSize room(
          area.width() - (frame.width() - inner.width()),
          area.height() - (frame.height() - inner.height()) - app.window.menuBar()->height());
      EXPECT_EQ(app.window.centralWidget()->size(),
                MainWindow::contentSize(QApplication::font(), room));
    }
  }
}

}  // namespace
}  // namespace vk
