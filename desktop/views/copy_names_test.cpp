// What a screen reader hears of the Copy buttons: each reads "Copy" on the screen, but its
// name says what it copies, so the buttons of one view are told apart.
#include <gtest/gtest.h>

#include <QSet>

#include "desktop/platform/pasteboard.h"
#include "desktop/testing/binding_flow.h"
#include "desktop/testing/model_fixture.h"
#include "desktop/testing/qt_printers.h"
#include "desktop/views/app_actions.h"
#include "desktop/views/binding_confirmation_sheet.h"
#include "desktop/views/components/copy_button.h"
#include "desktop/views/components/open_failure_note.h"
#include "desktop/views/main_window.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

TEST(CopyNames, EveryViewsCopyButtonsAreNamedApart) {
  testsupport::TempDir dir;
  apptest::ModelFixture fixture(dir.path(), {.daemon = VK_FAKE_DAEMON});
  ASSERT_TRUE(fixture.bootstrap());
  MemoryPasteboard pasteboard;
  AppActions actions(fixture.model(), pasteboard);
  MainWindow window(fixture.model(), pasteboard, actions, {.trayAvailable = [] { return true; }});
  window.show();
  ASSERT_TRUE(apptest::reachConfirmation(fixture));

  const struct {
    const char* view;
    QWidget* widget;
    QStringList names;
  } views[] = {
      {"sheet", window.bindingSheet(), {"Copy Velmo ID", "Copy Node ID"}},
      {"Overview", window.page(AppTab::overview), {"Copy Node ID", "Copy Binding ID"}},
      {"Node", window.page(AppTab::node), {"Copy Node ID"}},
      {"Network", window.page(AppTab::network), {"Copy Node ID"}},
      {"Contribution", window.page(AppTab::contribution), {"Copy Binding ID"}},
  };
  for (const auto& view : views) {
    SCOPED_TRACE(view.view);
    QStringList names;
    for (const CopyButton* button : view.widget->findChildren<CopyButton*>()) {
      // A note of what the desktop could not open is hidden, Copy and all, until it says so.
      const auto* note = qobject_cast<const OpenFailureNote*>(button->parentWidget());
      if (note != nullptr && !note->isVisibleTo(view.widget)) continue;
      EXPECT_EQ(button->text(), "Copy");
      names << button->accessibleName();
    }
    names.sort();
    QStringList expected = view.names;
    expected.sort();
    EXPECT_EQ(names.join(", ").toStdString(), expected.join(", ").toStdString());
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size());
  }
}

}  // namespace
}  // namespace vk
