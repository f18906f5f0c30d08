// The app's style: push buttons get room around their labels, nothing else changes size,
// and scroll bar handles can be seen on their track.
#include "desktop/views/components/app_style.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QStyleOptionSlider>
#include <QToolButton>
#include <cmath>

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

// Relative luminance and contrast ratio as the accessibility guidelines define them.
double luminance(QRgb rgb) {
  auto linear = [](int channel) {
    const double v = channel / 255.0;
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(qRed(rgb)) + 0.7152 * linear(qGreen(rgb)) + 0.0722 * linear(qBlue(rgb));
}

double contrast(QRgb a, QRgb b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QPalette darkTheme() {
  QPalette p;
  const QColor window(45, 45, 48), text(232, 232, 235);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, QColor(30, 30, 32));
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, QColor(60, 60, 64));
  p.setColor(QPalette::ButtonText, text);
  return p;
}

TEST(AppStyle, ScrollBarHandlesStandOutFromTheirTrackInLightAndDarkThemes) {
  AppStyle style;
  const struct {
    const char* theme;
    QPalette palette;
  } themes[] = {{"light", style.baseStyle()->standardPalette()}, {"dark", darkTheme()}};
  for (const auto& theme : themes) {
    SCOPED_TRACE(theme.theme);
    QScrollBar bar(Qt::Vertical);
    bar.setStyle(&style);
    bar.setPalette(theme.palette);
    bar.setRange(0, 100);
    bar.setPageStep(25);
    bar.resize(bar.sizeHint().width(), 240);
    const QImage picture = bar.grab().toImage();
    QStyleOptionSlider option;
    option.initFrom(&bar);
    option.orientation = Qt::Vertical;
    option.minimum = bar.minimum();
    option.maximum = bar.maximum();
    option.pageStep = bar.pageStep();
    option.singleStep = bar.singleStep();
    option.sliderPosition = bar.value();
    option.sliderValue = bar.value();
    option.subControls = QStyle::SC_All;
    const QPoint handle =
        style.subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, &bar)
            .center();
    const QPoint track =
        style.subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddPage, &bar)
            .center();
    // The guidelines' least contrast for the parts of a control.
    EXPECT_GE(contrast(picture.pixel(handle), picture.pixel(track)), 3.0)
        << std::hex << picture.pixel(handle) << " on " << picture.pixel(track);
  }
}

}  // namespace
}  // namespace vk
