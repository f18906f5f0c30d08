// The app's style: push buttons get room around their labels, nothing else changes size,
// scroll bar handles can be seen on their track, check boxes and text entries on their panel.
#include "desktop/views/components/app_style.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QStyleOptionSlider>
#include <QToolButton>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "desktop/views/components/colors.h"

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

struct Theme {
  const char* theme;
  QPalette palette;
};

// The desktop's own light palette and a dark one.
std::vector<Theme> lightAndDark(const AppStyle& style) {
  return {{"light", style.baseStyle()->standardPalette()}, {"dark", darkTheme()}};
}

TEST(AppStyle, ScrollBarHandlesStandOutFromTheirTrackInLightAndDarkThemes) {
  AppStyle style;
  const std::vector<Theme> themes = lightAndDark(style);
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

// The check box beside "Start Velmo Korvex at login": its box can be made out on the panel in
// a light theme and in a dark one (the stock outline is the dark window darkened, on a darker
// panel), checked or not, and grows with the text beside it.
TEST(AppStyle, CheckBoxesStandOutOnEveryPaletteAndGrowWithTheirText) {
  AppStyle style;
  const std::vector<Theme> themes = lightAndDark(style);
  for (const auto& theme : themes) {
    for (const bool checked : {false, true}) {
      SCOPED_TRACE(std::string(theme.theme) + (checked ? " checked" : " unchecked"));
      QCheckBox box(QStringLiteral("Start Velmo Korvex at login"));
      box.setStyle(&style);
      QPalette onCard = theme.palette;
      // The box stands on a panel (a card), whose fill is the palette's base.
      onCard.setColor(QPalette::Window, theme.palette.color(QPalette::Base));
      box.setPalette(onCard);
      box.setAutoFillBackground(true);
      box.setChecked(checked);
      box.resize(box.sizeHint());
      const QImage picture = box.grab().toImage();
      QStyleOptionButton option;
      option.initFrom(&box);
      const QRect indicator = style.subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box);
      const QRgb card = onCard.color(QPalette::Window).rgb();
      double strongest = 1;
      for (int y = indicator.top(); y <= indicator.bottom(); ++y) {
        for (int x = indicator.left(); x <= indicator.right(); ++x) {
          strongest = std::max(strongest, contrast(picture.pixel(x, y), card));
        }
      }
      EXPECT_GE(strongest, 3.0);
    }
  }
  QCheckBox small(QStringLiteral("Start"));
  small.setStyle(&style);
  QFont font = small.font();
  font.setPixelSize(13);
  small.setFont(font);
  QCheckBox large(QStringLiteral("Start"));
  large.setStyle(&style);
  font.setPixelSize(26);
  large.setFont(font);
  const int stock = style.baseStyle()->pixelMetric(QStyle::PM_IndicatorWidth);
  EXPECT_EQ(style.pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &small), stock);
  EXPECT_EQ(style.pixelMetric(QStyle::PM_IndicatorHeight, nullptr, &large), 2 * stock);
}

// A text entry on a card (whose fill is the palette's base), as the window shows it, with the
// keyboard's focus or without.
struct EntryOnCard {
  QWidget card;
  QWidget* entry;
  QImage picture;
};

void showEntry(EntryOnCard& shot, QStyle* style, const QPalette& palette, bool multiLine,
               bool focused) {
  QPalette onCard = palette;
  onCard.setColor(QPalette::Window, palette.color(QPalette::Base));
  shot.card.setPalette(onCard);
  shot.card.setAutoFillBackground(true);
  auto* layout = new QHBoxLayout(&shot.card);
  layout->setContentsMargins(8, 8, 8, 8);
  shot.entry =
      multiLine ? static_cast<QWidget*>(new QPlainTextEdit) : static_cast<QWidget*>(new QLineEdit);
  shot.entry->setStyle(style);
  layout->addWidget(shot.entry);
  shot.card.resize(240, 60);
  if (focused) {
    shot.card.show();
    QApplication::setActiveWindow(&shot.card);
    shot.entry->setFocus();
    QApplication::processEvents();
  }
  shot.picture = shot.card.grab().toImage();
}

// The binding request's entry (a multi-line one) and a one-line field. In a dark theme the stock
// frame is the dark window a shade darker, lost on the card: ours, as drawn, can be made out on
// it, and with the focus it is the accent's. A light theme keeps the desktop's own frame.
TEST(AppStyle, TextEntriesFramesStandOutOnADarkPanelAndKeepTheirLookOnALightOne) {
  AppStyle style;
  const std::unique_ptr<QStyle> stock(QStyleFactory::create(style.baseStyle()->name()));
  ASSERT_NE(stock, nullptr);
  const std::vector<Theme> themes = lightAndDark(style);
  for (const auto& theme : themes) {
    for (const bool multiLine : {true, false}) {
      for (const bool focused : {false, true}) {
        SCOPED_TRACE(std::string(theme.theme) + (multiLine ? " multi-line" : " one line") +
                     (focused ? " focused" : ""));
        EntryOnCard ours;
        showEntry(ours, &style, theme.palette, multiLine, focused);
        ASSERT_EQ(ours.entry->hasFocus(), focused);
        if (!isDark(theme.palette)) {
          EntryOnCard desktops;
          showEntry(desktops, stock.get(), theme.palette, multiLine, focused);
          EXPECT_EQ(ours.picture, desktops.picture);
          continue;
        }
        const QRect frame = ours.entry->geometry();
        const int y = frame.center().y();
        const QRgb ground = ours.picture.pixel(frame.left() - 4, y);
        EXPECT_GE(contrast(ours.picture.pixel(frame.left(), y), ground), 3.0)
            << std::hex << ours.picture.pixel(frame.left(), y) << " on " << ground;
        EXPECT_EQ(QColor(ours.picture.pixel(frame.left(), y)).name().toStdString(),
                  entryFrameColor(ours.card.palette(), focused).name().toStdString());
      }
    }
  }
}

}  // namespace
}  // namespace vk
