// The binding confirmation sheet over the main window: what it shows of a checked request,
// its expiry by the wall clock, and that only a press of "Confirm binding" has the node
// sign: Return, Escape and Cancel all cancel.
#include "desktop/views/binding_confirmation_sheet.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <functional>

#include "desktop/platform/pasteboard.h"
#include "desktop/testing/binding_flow.h"
#include "desktop/testing/model_fixture.h"
#include "desktop/testing/qt_printers.h"
#include "desktop/views/app_actions.h"
#include "desktop/views/components/copyable_id.h"
#include "desktop/views/components/field.h"
#include "desktop/views/components/notes.h"
#include "desktop/views/main_window.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

using apptest::ModelFixture;
using apptest::readyPreview;
using apptest::wallSeconds;

// Tags, an image reference and an ampersand, which rich text would read as markup; the sheet's
// labels are plain text, so each must show this string exactly as written.
const QString kMarkup = QStringLiteral("<b>x</b> <img src=x> A&B");

// Members are built in the order they are declared: the temporary directory comes before the
// fixture that uses its path, and the model fixture comes before the actions and window that take
// its model. Reordering them would hand a member an object that is not yet built.
class SheetTest : public ::testing::Test {
 protected:
  SheetTest() : fixture(dir.path(), {.daemon = VK_FAKE_DAEMON}) {}

  // The window is shown so the sheet opens over a visible parent. The geometry, focus and
  // visibility checks below depend on that.
  void SetUp() override {
    ASSERT_TRUE(fixture.bootstrap());
    window.show();
  }

  // The window owns one sheet, and every test reuses it for each request the model holds.
  BindingConfirmationSheet& sheet() { return *window.bindingSheet(); }
  AppModel& model() { return fixture.model(); }

  // A confirmation from a preview changed by `edit`, expiring `lifetime` seconds from now.
  template <typename Edit>
  bool confirmationWith(Edit edit, std::int64_t lifetime = 600) {
    // For example, a lifetime of 2 puts the expiry two wall-clock seconds from now. The sheet
    // marks the request expired once the clock's second reaches that value.
    const std::int64_t expires = wallSeconds(fixture) + lifetime;
    // The preview is built for the id the flow passes in. `edit` runs after readyPreview, so its
    // changes override the ready fields.
    return apptest::reachConfirmation(fixture, [&](const std::string& id) {
      auto preview = readyPreview(id, expires);
      edit(preview);
      return preview;
    });
  }
  bool confirmation(std::int64_t lifetime = 600) {
    return confirmationWith([](nlohmann::json&) {}, lifetime);
  }

  // Press and release are both sent synchronously to `target`, as if it had focus. Qt hands a key
  // the target ignores up to its parent, and eventually to the dialog.
  void press(QWidget* target, int key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &down);
    QApplication::sendEvent(target, &up);
  }

  testsupport::TempDir dir;
  ModelFixture fixture;
  MemoryPasteboard pasteboard;
  // These are declared after the fixture and the pasteboard because both are passed in here.
  AppActions actions{fixture.model(), pasteboard};
  MainWindow window{fixture.model(), pasteboard, actions,
                    MainWindow::Options{.trayAvailable = [] { return true; }}};
};

TEST_F(SheetTest, OpensOverTheWindowWithTheCheckedRequest) {
  EXPECT_FALSE(sheet().isVisible());
  // A non-default tab is selected first, so the last check can show that opening the sheet leaves
  // the tab alone.
  model().setTab(AppTab::network);
  ASSERT_TRUE(confirmation());
  ASSERT_TRUE(sheet().isVisible());
  EXPECT_EQ(sheet().parentWidget(), &window);
  EXPECT_EQ(sheet().windowModality(), Qt::WindowModal);
  // followFont fixes the width to sheetWidth, which scales kWidth with the body font. The next
  // check expects that scaling never to go below the design width.
  EXPECT_EQ(sheet().width(), sheet().sheetWidth());
  EXPECT_GE(sheet().width(), BindingConfirmationSheet::kWidth);
  EXPECT_EQ(sheet().velmoID()->value(), "velmoid_BYZ1Y7F9P8CVJGTYENYN9MNXQF");
  EXPECT_EQ(sheet().velmoID()->shownText(), "velmoi…NXQF");
  EXPECT_EQ(sheet().nodeID()->value(), apptest::kNodeID);
  EXPECT_EQ(sheet().nodeID()->shownText(), "0x885a…7846");
  EXPECT_EQ(sheet().platform()->value(), "Linux · x86-64");
  EXPECT_EQ(sheet().bindingID()->value(), "bnd_88f567fed72cfa2c98dcfbe1d6be0a04");
  EXPECT_TRUE(sheet().bindingID()->isMono());
  EXPECT_EQ(sheet().roles()->value(), "probe.v1");
  EXPECT_EQ(sheet().network()->value(), "Velmo DEV");
  // The expiry text depends on the time, so it is compared with the request's own text at the
  // fixture clock's current time.
  EXPECT_EQ(sheet().expires()->value().toStdString(),
            sheet().request()->expiresText(fixture.clock().now(), fixture.model().times()));
  EXPECT_EQ(sheet().code()->text(), "B1A0-26EF");
  EXPECT_EQ(sheet().code()->accessibleName(), "Owner check code B1A0-26EF");
  EXPECT_TRUE(sheet().code()->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_FALSE(sheet().expiredWarning()->isVisible());
  // Enabled here means fitInto left the owner check code and its note fully in view, and the
  // request has not expired.
  EXPECT_TRUE(sheet().confirmButton()->isEnabled());
  EXPECT_EQ(model().tab(), AppTab::network) << "opened over whichever tab is selected";
  // Every card keeps the height its text needs.
  for (const QLabel* label : sheet().findChildren<QLabel*>()) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    if (label->isVisible() && label->wordWrap()) {
      EXPECT_GE(label->height(), label->heightForWidth(label->width()))
          << label->text().toStdString();
    }
  }
}

// Cancel and Confirm binding stand apart as the desktop's own dialog buttons do.
TEST_F(SheetTest, TheButtonsStandTheStylesSpacingApart) {
  ASSERT_TRUE(confirmation());
  // Lets pending layout requests run so the button geometries are final.
  QApplication::processEvents();
  const QWidget* cancel = sheet().cancelButton();
  const QWidget* confirm = sheet().confirmButton();
  // QRect::right() is left + width - 1. For example, Cancel spanning x 100 to 199 and Confirm
  // starting at 206 gives 206 - 199 - 1 = 6 pixels between them.
  const int gap = confirm->geometry().left() - cancel->geometry().right() - 1;
  const int spacing = sheet().style()->pixelMetric(QStyle::PM_LayoutHorizontalSpacing);
  EXPECT_EQ(gap, spacing >= 0
                     ? spacing
                     : sheet().style()->layoutSpacing(QSizePolicy::PushButton,
                                                      QSizePolicy::PushButton, Qt::Horizontal));
  EXPECT_GE(gap, 6);
}

TEST_F(SheetTest, RolesJoinedInTheirOrderAndADashForNone) {
  // Cases: an empty list, two roles kept in order, and the key removed from the preview. Both the
  // empty list and the removed key show a dash.
  const struct {
    nlohmann::json capabilities;
    QString shown;
  } rows[] = {
      {nlohmann::json::array(), "—"},
      {nlohmann::json::array({"probe.v1", "relay.v1"}), "probe.v1, relay.v1"},
      {nullptr, "—"},
  };
  for (const auto& row : rows) {
    ASSERT_TRUE(confirmationWith([&](nlohmann::json& p) {
      if (row.capabilities.is_null()) {
        p.erase("capabilities");
      } else {
        p["capabilities"] = row.capabilities;
      }
    }));
    EXPECT_EQ(sheet().roles()->value(), row.shown);
    // Clears the confirmation, which closes the sheet, so the next row starts from no request.
    model().cancelBinding();
  }
}

// At the expiry second the request counts as expired; one second before it does not. The
// sheet follows the clock on each model change.
TEST_F(SheetTest, ExpiryFollowsTheWallClockAtEachChange) {
  // The request expires 2 seconds after it is made.
  ASSERT_TRUE(confirmation(2));
  EXPECT_TRUE(sheet().confirmButton()->isEnabled());
  fixture.clock().advance(std::chrono::seconds(1));
  // A status read is a model change, so sync runs fill again with the advanced clock.
  fixture.readStatus();
  // One second before expiry, the current second is still below expiresAt.
  EXPECT_FALSE(sheet().isExpired());
  EXPECT_TRUE(sheet().confirmButton()->isEnabled());
  EXPECT_FALSE(sheet().expiredWarning()->isVisible());
  // Now the current second equals expiresAt. The `>=` in fill counts that as expired, so
  // followView disables Confirm and shows the warning.
  fixture.clock().advance(std::chrono::seconds(1));
  fixture.readStatus();
  EXPECT_TRUE(sheet().isExpired());
  EXPECT_FALSE(sheet().confirmButton()->isEnabled());
  EXPECT_TRUE(sheet().expiredWarning()->isVisible());
  EXPECT_EQ(sheet().expiredWarning()->text(),
            "This request expired. Nothing was signed. Request a new one on your binding page.");
  EXPECT_EQ(sheet().expires()->value(),
            "Expired — request a new binding request on your binding page");
}

TEST_F(SheetTest, ConfirmSendsWithTheTimeOfThePress) {
  ASSERT_TRUE(confirmation());
  // Confirm passes the clock's time at the press to the model. The model then drops the
  // confirmation, and sync closes the sheet.
  sheet().confirmButton()->click();
  EXPECT_TRUE(model().pendingBind());
  EXPECT_FALSE(model().confirmation());
  EXPECT_FALSE(sheet().isVisible());

  // Expired while open, before any refresh: the press's own time refuses it.
  model().cancelBinding();
  // The status reports the earlier bind as done, so pendingBind clears before the second request
  // is made.
  fixture.showStatus(apptest::roleStatus(
      apptest::contributionBlock("NOT_JOINED"),
      apptest::ownerBlock("NOT_BOUND", nullptr,
                          apptest::actionRecord(model().pendingBind()->id, "bind", "done"))));
  ASSERT_FALSE(model().pendingBind());
  ASSERT_TRUE(confirmation(5));
  ASSERT_TRUE(sheet().confirmButton()->isEnabled());
  // No status read follows, so the sheet still shows Confirm enabled. The press carries the
  // clock's time, which is at expiry, so the model refuses to sign and sets its message.
  fixture.clock().advance(std::chrono::seconds(5));
  sheet().confirmButton()->click();
  EXPECT_FALSE(model().pendingBind());
  EXPECT_EQ(model().ownerMessage(),
            std::optional<std::string>("That binding request expired. Nothing was signed. "
                                       "Request a new one on your binding page."));
  EXPECT_FALSE(sheet().isVisible());
}

// Return, Escape, Cancel and closing all cancel: the request is forgotten and nothing is sent,
// whichever control has the focus.
TEST_F(SheetTest, OnlyAPressOfConfirmSigns) {
  // Each way must end in a cancel. The rest of the loop checks that nothing is pending afterwards.
  const std::function<void()> ways[] = {
      [&] { sheet().cancelButton()->click(); },
      [&] { press(&sheet(), Qt::Key_Escape); },
      [&] {
        sheet().confirmButton()->setFocus();
        // Confirm is not autoDefault, so Return is passed on to the dialog, whose default button
        // is Cancel.
        press(sheet().confirmButton(), Qt::Key_Return);
      },
      [&] {
        sheet().confirmButton()->setFocus();
        press(sheet().confirmButton(), Qt::Key_Enter);
      },
      [&] {
        sheet().velmoID()->copyButton()->setFocus();
        press(sheet().velmoID()->copyButton(), Qt::Key_Return);
      },
      [&] {
        // The selectable label does not take Return, so the key goes up to the dialog and presses
        // Cancel.
        sheet().code()->setFocus();
        press(sheet().code(), Qt::Key_Return);
      },
      [&] {
        sheet().code()->setFocus();
        press(sheet().code(), Qt::Key_Escape);
      },
      [&] { sheet().close(); },
  };
  int way = 0;
  for (const auto& cancel : ways) {
    SCOPED_TRACE(way++);
    // Each round opens a fresh confirmation on the same sheet. The default-button checks therefore
    // run again on every reopening.
    ASSERT_TRUE(confirmation());
    ASSERT_TRUE(sheet().isVisible());
    EXPECT_TRUE(sheet().cancelButton()->isDefault());
    EXPECT_FALSE(sheet().confirmButton()->isDefault());
    EXPECT_FALSE(sheet().confirmButton()->autoDefault());
    cancel();
    EXPECT_FALSE(model().confirmation());
    EXPECT_FALSE(model().pendingInspect());
    EXPECT_FALSE(model().pendingBind());
    EXPECT_FALSE(sheet().isVisible());
  }
}

// The keyboard reaches the owner check code between the ids and the buttons, and a screen
// reader reads the code from its name.
TEST_F(SheetTest, TabGoesThroughTheCheckCode) {
  ASSERT_TRUE(confirmation());
  QWidget* const order[] = {sheet().velmoID()->copyButton(), sheet().nodeID()->copyButton(),
                            sheet().code(), sheet().cancelButton(), sheet().confirmButton()};
  // Makes the sheet's window active, so Tab and Backtab move focus within it.
  sheet().activateWindow();
  order[0]->setFocus(Qt::TabFocusReason);
  ASSERT_EQ(sheet().focusWidget(), order[0]);
  for (std::size_t i = 1; i < std::size(order); ++i) {
    // Each Tab goes to whichever widget holds focus, and the chain set by setTabOrder decides
    // where focus moves next.
    press(sheet().focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(sheet().focusWidget(), order[i]) << i;
  }
  // And back.
  for (std::size_t i = std::size(order) - 1; i > 0; --i) {
    press(sheet().focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(sheet().focusWidget(), order[i - 1]) << i;
  }
  // The code label is given StrongFocus, which includes TabFocus.
  EXPECT_TRUE(sheet().code()->focusPolicy() & Qt::TabFocus);
  EXPECT_TRUE(sheet().code()->textInteractionFlags() & Qt::TextSelectableByKeyboard);
  EXPECT_TRUE(sheet().code()->accessibleName().endsWith(sheet().code()->text()));
}

TEST_F(SheetTest, ClosesWhenTheModelDropsItAndANewRequestTakesItsPlace) {
  ASSERT_TRUE(confirmation());
  const std::string first = model().confirmation()->id;
  // A new review drops the shown request; closing the sheet for it must not forget the new
  // inspect.
  ASSERT_TRUE(model().reviewBinding(apptest::kStatement));
  EXPECT_FALSE(sheet().isVisible());
  ASSERT_TRUE(model().pendingInspect());
  const std::string second = model().pendingInspect()->id;
  EXPECT_NE(first, second);
  const std::int64_t expires = wallSeconds(fixture) + 300;
  // A preview for the new inspect's id, with a code of its own, so the replaced request can be
  // told apart from the first.
  auto preview = readyPreview(second, expires);
  preview["code"] = "0000-FFFF";
  fixture.showStatus(apptest::roleStatus(apptest::contributionBlock("NOT_JOINED"),
                                         apptest::ownerBlock("NOT_BOUND", preview)));
  ASSERT_TRUE(model().confirmation());
  EXPECT_TRUE(sheet().isVisible());
  EXPECT_EQ(sheet().request()->id, second);
  EXPECT_EQ(sheet().code()->text(), "0000-FFFF");
  EXPECT_EQ(sheet().code()->accessibleName(), "Owner check code 0000-FFFF");
  // On a replaced request, sync moves focus to Cancel. The alternative allows for no widget in the
  // application having focus at all.
  EXPECT_TRUE(sheet().cancelButton()->hasFocus() || !QApplication::focusWidget());
}

TEST_F(SheetTest, OutsideTextIsShownAsWritten) {
  ASSERT_TRUE(confirmationWith([](nlohmann::json& p) {
    // Text from outside goes into the binding id, platform and network fields.
    p["binding"] = kMarkup.toStdString();
    p["platform"] = kMarkup.toStdString();
    p["env"] = kMarkup.toStdString();
  }));
  EXPECT_EQ(sheet().bindingID()->value(), kMarkup);
  EXPECT_EQ(sheet().platform()->value(), kMarkup);
  // This test expects the platform name to come back unchanged when the value is not a known
  // platform.
  EXPECT_EQ(sheet().platform()->text(), kMarkup);
  EXPECT_EQ(sheet().network()->value(), kMarkup);
  for (const QLabel* label : sheet().findChildren<QLabel*>()) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
  }
}

TEST_F(SheetTest, TheTextsOfTheSheetOnLinux) {
  ASSERT_TRUE(confirmation());
  QStringList texts;
  for (const TextLabel* label : sheet().findChildren<TextLabel*>()) texts << label->value();
  // On this platform, words() must produce "this computer" where the source text names the other
  // desktop.
  for (const char* text :
       {"Confirm binding", "Check this request before this computer signs it.",
        "Binding makes this Velmo ID the owner of this node. It does not create the node's key or "
        "change its Node ID.",
        "Your binding page shows the same Velmo ID and owner check code. Confirm only if both "
        "match.",
        "Your wallet authenticates your Velmo ID in the browser only.",
        "Your node private key remains on this computer.",
        "Only approve a binding request that you created from your own Velmo Korvex binding "
        "page."}) {
    EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
  }
  // No shown text may keep the other platform's name.
  for (const QString& text : texts) EXPECT_FALSE(text.contains("Mac")) << text.toStdString();
  EXPECT_EQ(sheet().cancelButton()->accessibleName(), "Cancel");
  EXPECT_EQ(sheet().confirmButton()->accessibleName(), "Confirm binding");
}

}  // namespace
}  // namespace vk
