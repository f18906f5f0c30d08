#include "desktop/platform/pasteboard.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace vk {
namespace {

TEST(SystemPasteboard, WritesPlainTextAndDropsWhatTheClipboardHeldBefore) {
  auto* before = new QMimeData;
  before->setHtml("<b>old</b>");
  before->setText("old");
  QGuiApplication::clipboard()->setMimeData(before);

  SystemPasteboard pasteboard;
  const std::string id = "0x885adf9e89055fd37a956ba3d08d266e4f4306fb0613fbd1f2dbd46938d17846";
  pasteboard.setText(id);
  EXPECT_EQ(pasteboard.text(), id);
  const QMimeData* now = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(now, nullptr);
  EXPECT_FALSE(now->hasHtml());
  EXPECT_EQ(now->text().toStdString(), id);
}

TEST(SystemPasteboard, KeepsTextOutsideAscii) {
  SystemPasteboard pasteboard;
  pasteboard.setText("Velmo · Korvex — …");
  EXPECT_EQ(pasteboard.text(), "Velmo · Korvex — …");
}

}  // namespace
}  // namespace vk
