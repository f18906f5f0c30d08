// The app's style: push buttons get room around their labels; nothing else changes size.
#include "desktop/views/components/app_style.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QStyleOptionButton>
#include <QToolButton>

namespace vk {
namespace {

TEST(AppStyle, PushButtonsGetRoomAroundTheirLabels) {
  AppStyle style;
  QStyle* base = style.baseStyle();
  ASSERT_NE(base, nullptr);
  QPushButton button(QStringLiteral("Open node log"));
  QStyleOptionButton option;
  option.initFrom(&button);
  option.text = button.text();
  const QSize contents = button.fontMetrics().size(Qt::TextShowMnemonic, button.text());
  const QSize stock = base->sizeFromContents(QStyle::CT_PushButton, &option, contents, &button);
  const QSize ours = style.sizeFromContents(QStyle::CT_PushButton, &option, contents, &button);
  EXPECT_EQ(ours, stock + QSize(2 * AppStyle::kButtonPadding, 0));

  QToolButton tool;
  QStyleOptionToolButton toolOption;
  toolOption.initFrom(&tool);
  EXPECT_EQ(style.sizeFromContents(QStyle::CT_ToolButton, &toolOption, QSize(40, 14), &tool),
            base->sizeFromContents(QStyle::CT_ToolButton, &toolOption, QSize(40, 14), &tool));
}

}  // namespace
}  // namespace vk
