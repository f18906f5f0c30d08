/*
 * Checks the alert's message, its single Quit button, its modality, and that its advice matches
 * installAlertAdvice, then checks the advice wording for each platform.
 */
#include "desktop/views/install_alert.h"

#include <gtest/gtest.h>

#include <QAbstractButton>

namespace vk {
namespace {

TEST(InstallAlert, SaysToInstallFirstAndOffersOnlyQuit) {
  const auto alert = makeInstallAlert("/opt/velmo-korvex");
  EXPECT_EQ(alert->text(), "Install Velmo Korvex first");
  ASSERT_EQ(alert->buttons().size(), 1);
  EXPECT_EQ(alert->buttons().front()->text(), "Quit");
  // Escape must choose the one button, as the alert offers no other way out.
  EXPECT_EQ(alert->escapeButton(), alert->buttons().front());
  EXPECT_EQ(alert->windowModality(), Qt::ApplicationModal);
  EXPECT_EQ(alert->informativeText().toStdString(), installAlertAdvice("/opt/velmo-korvex"));
}

TEST(InstallAlert, AdviceNamesTheInstallPlace) {
#if defined(__APPLE__)
  // The advice differs by platform, so each build checks its own wording with its own install
  // place.
  EXPECT_EQ(installAlertAdvice("/Applications"),
            "Velmo Korvex runs from your Applications folder. Drag Velmo Korvex from this disk "
            "image to Applications, choose Replace if you are asked, then open it from "
            "Applications.");
#else
  EXPECT_EQ(installAlertAdvice("/usr/local/velmo-korvex"),
            "Velmo Korvex runs from /usr/local/velmo-korvex. Install Velmo Korvex there from this "
            "read-only copy, replacing the older install if there is one, then open it from "
            "/usr/local/velmo-korvex.");
#endif
}

}  // namespace
}  // namespace vk
