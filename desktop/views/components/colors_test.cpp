// The contrast table: every tone colour and every text colour of the components against what
// it is drawn on, on light, dark and high-contrast palettes, measured as the accessibility
// guidelines measure it (relative luminance, (L1 + 0.05) / (L2 + 0.05)), translucent fills
// first laid over the panel or the window they stand on. Text keeps 4.5:1, dots, the check
// box's outline and, on dark palettes, the text entries' frames 3:1, and the tones keep their
// hues.
#include "desktop/views/components/colors.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "desktop/views/components/app_style.h"

namespace vk {
namespace {

// Builds a test palette. QPalette(window) derives every role, and then the roles named here are
// overridden. Without link the derived link colour stays, which the case named with Qt's link
// relies on. button defaults to the window.
QPalette themed(QColor window, QColor base, QColor text, QColor highlight, QColor highlighted,
                std::optional<QColor> link = std::nullopt, std::optional<QColor> button = {}) {
  QPalette p(window);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::Base, base);
  // AlternateBase follows the window, not the base.
  p.setColor(QPalette::AlternateBase, window);
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    p.setColor(role, text);
  }
  p.setColor(QPalette::Button, button.value_or(window));
  p.setColor(QPalette::Highlight, highlight);
  p.setColor(QPalette::HighlightedText, highlighted);
  if (link) p.setColor(QPalette::Link, *link);
  return p;
}

struct NamedPalette {
  const char* name;
  QPalette palette;
};

// Eight palettes: the stock one, two light themes, two dark themes, high contrast both ways and a
// mid-grey window. Each goes through every row and every hue check.
std::vector<NamedPalette> palettes() {
  const QColor white(Qt::white), black(Qt::black);
  return {
      {"the stock light palette", QApplication::palette()},
      {"a light theme with a mid-blue accent",
       themed(QColor(0xfa, 0xfa, 0xfa), white, QColor(0x2e, 0x34, 0x36), QColor(0x35, 0x84, 0xe4),
              white, QColor(0x1b, 0x6a, 0xcb))},
      {"a dark theme",
       themed(QColor(45, 45, 48), QColor(30, 30, 32), QColor(232, 232, 235), QColor(40, 110, 200),
              white, QColor(100, 170, 255), QColor(60, 60, 64))},
      {"a dark theme with a light-blue accent and Qt's link",
       themed(QColor(0x31, 0x36, 0x3b), QColor(0x23, 0x26, 0x29), QColor(0xfc, 0xfc, 0xfc),
              QColor(0x3d, 0xae, 0xe9), white)},
      {"high contrast, white on black",
       themed(black, black, white, QColor(0x1a, 0xeb, 0xff), black, QColor(Qt::yellow))},
      {"high contrast, black on white",
       themed(white, white, black, black, white, QColor(Qt::blue))},
      {"a mid-grey window", themed(QColor(0x80, 0x80, 0x80), QColor(0x90, 0x90, 0x90), black,
                                   QColor(0x30, 0x60, 0xd0), white, QColor(0x30, 0x60, 0xd0))},
      {"a warm light theme with an orange accent",
       themed(QColor(0xf6, 0xf5, 0xf4), QColor(0xff, 0xfe, 0xfb), QColor(0x24, 0x1f, 0x31),
              QColor(0xe6, 0x61, 0x00), white, QColor(0x1c, 0x71, 0xd8))},
  };
}

// One check: its label, the colour, the opaque ground it is measured on, and the least ratio it
// must reach.
struct Row {
  std::string what;
  QColor color;
  QColor background;
  double least;
};

// On each of the two grounds there are four neutral rows, two entry-frame rows on dark palettes
// only, and two rows per tone. After that come two body-text rows, two badges and four button
// rows. That makes 32 rows on a light palette and 36 on a dark one.
std::vector<Row> tableOf(const QPalette& p) {
  std::vector<Row> rows;
  const QColor base = p.color(QPalette::Active, QPalette::Base);
  const QColor window = p.color(QPalette::Active, QPalette::Window);
  const struct {
    const char* name;
    QColor color;
  } grounds[] = {{"the card", base}, {"the window", window}};
  const struct {
    const char* name;
    Tone tone;
  } tones[] = {{"good", Tone::good},
               {"working", Tone::working},
               {"warning", Tone::warning},
               {"bad", Tone::bad}};
  for (const auto& ground : grounds) {
    const std::string on = std::string(" on ") + ground.name;
    rows.push_back({"secondary text" + on, secondaryLabelColor(p), ground.color, kTextContrast});
    rows.push_back({"link" + on, linkColor(p), ground.color, kTextContrast});
    rows.push_back({"warning line" + on, attentionColor(p), ground.color, kTextContrast});
    rows.push_back(
        {"check box outline" + on, controlOutlineColor(p), ground.color, kGraphicContrast});
    // Light palettes keep the desktop's own frame around text entries.
    if (isDark(p)) {
      for (const bool focused : {false, true}) {
        rows.push_back({std::string(focused ? "focused " : "") + "text entry frame" + on,
                        entryFrameColor(p, focused), ground.color, kGraphicContrast});
      }
    }
    for (const auto& tone : tones) {
      const std::string name = tone.name;
      // Pill text is measured on the tone's fill laid over this ground, as a pill is seen.
      rows.push_back({name + " pill text" + on, toneColor(tone.tone, p),
                      composite(toneFill(tone.tone, p), ground.color), kTextContrast});
      rows.push_back(
          {name + " dot" + on, toneDotColor(tone.tone, p), ground.color, kGraphicContrast});
    }
  }
  rows.push_back(
      {"body text on the card", p.color(QPalette::Active, QPalette::Text), base, kTextContrast});
  rows.push_back({"body text on the window", p.color(QPalette::Active, QPalette::WindowText),
                  window, kTextContrast});
  for (NamedColor color : {NamedColor::orange, NamedColor::purple}) {
    const CapsuleColors badge = badgeColors(color, p);
    // Badges are measured only over the window.
    rows.push_back({color == NamedColor::orange ? "environment badge" : "preview badge", badge.text,
                    composite(badge.fill, window), kTextContrast});
  }
  const ButtonColors button = prominentColors(p);
  rows.push_back({"main button", button.text, button.fill, kTextContrast});
  rows.push_back({"main button hovered", button.text, button.hover, kTextContrast});
  rows.push_back({"main button pressed", button.text, button.pressed, kTextContrast});
  // The destructive label is measured on the palette's Button colour.
  rows.push_back({"destructive button", destructiveTextColor(p),
                  p.color(QPalette::Active, QPalette::Button), kTextContrast});
  return rows;
}

TEST(ContrastTable, EveryTextAndEveryDotReadsOnEveryPalette) {
  for (const NamedPalette& named : palettes()) {
    SCOPED_TRACE(named.name);
    // These hold, per palette, the lowest text ratio and the lowest dot-or-outline ratio, which
    // are printed once the rows are done.
    double leastText = 21, leastGraphic = 21;
    for (const Row& row : tableOf(named.palette)) {
      const double ratio = contrastRatio(row.color, row.background);
      EXPECT_GE(ratio, row.least) << row.what << ": " << row.color.name().toStdString() << " on "
                                  << row.background.name().toStdString();
      // The rows are split into the two totals by an exact comparison with the constant they were
      // built from.
      double& least = row.least == kTextContrast ? leastText : leastGraphic;
      least = std::min(least, ratio);
    }
    // This is printed even when every row passes, so each palette's margin shows in the log.
    std::printf("%-52s lowest text %.2f:1, lowest dot or outline %.2f:1\n", named.name, leastText,
                leastGraphic);
  }
}

// Darker or lighter, the tones stay green, grey, orange and red, and the badges orange and
// purple, as a desktop's accessible palettes keep them.
TEST(ContrastTable, TheTonesKeepTheirHues) {
  // This is the distance around the hue circle. Example: hues 350 and 5 give 345, and 360 - 345 =
  // 15.
  const auto hueDistance = [](const QColor& a, const QColor& b) {
    const int d = std::abs(a.hsvHue() - b.hsvHue()) % 360;
    return std::min(d, 360 - d);
  };
  for (const NamedPalette& named : palettes()) {
    SCOPED_TRACE(named.name);
    const QPalette& p = named.palette;
    const struct {
      const char* what;
      QColor shown;
      QColor hue;
    } cases[] = {
        {"good", toneColor(Tone::good, p), namedColor(NamedColor::green, p)},
        {"warning", toneColor(Tone::warning, p), namedColor(NamedColor::orange, p)},
        {"bad", toneColor(Tone::bad, p), namedColor(NamedColor::red, p)},
        {"good dot", toneDotColor(Tone::good, p), namedColor(NamedColor::green, p)},
        {"warning dot", toneDotColor(Tone::warning, p), namedColor(NamedColor::orange, p)},
        {"environment badge", badgeColors(NamedColor::orange, p).text,
         namedColor(NamedColor::orange, p)},
        {"preview badge", badgeColors(NamedColor::purple, p).text,
         namedColor(NamedColor::purple, p)},
    };
    for (const auto& c : cases) {
      // Near black or white a hue is no longer told apart in eight-bit channels.
      if (c.shown.value() < 48 || c.shown.hsvSaturation() < 48) continue;
      // The shown colour may drift at most 8 degrees from the named colour it started from.
      EXPECT_LE(hueDistance(c.shown, c.hue), 8) << c.what << " " << c.shown.name().toStdString();
    }
    // The grey tone stays grey.
    EXPECT_LT(toneColor(Tone::working, p).hsvSaturation(), 40);
    // The fills are the named colours at 0.16, as before.
    EXPECT_EQ(toneFill(Tone::good, p).rgb(), namedColor(NamedColor::green, p).rgb());
    // rgb() compares only the colour channels, so alpha is checked on its own below for the bad
    // tone.
    EXPECT_EQ(toneFill(Tone::working, p).rgb(), namedColor(NamedColor::gray, p).rgb());
    EXPECT_NEAR(toneFill(Tone::bad, p).alphaF(), 0.16, 0.005);
  }
}

TEST(ContrastTable, CompositeLaysATranslucentFillOverItsGround) {
  // Half-transparent black over white gives 0.5 in each channel.
  QColor half(Qt::black);
  half.setAlphaF(0.5f);
  EXPECT_NEAR(composite(half, Qt::white).redF(), 0.5, 0.01);
  // An opaque top hides the bottom completely.
  EXPECT_EQ(composite(QColor(Qt::red), Qt::white), QColor(Qt::red));
  QColor clear(Qt::red);
  // At alpha 0 only the bottom is left.
  clear.setAlpha(0);
  EXPECT_EQ(composite(clear, Qt::white), QColor(Qt::white));
}

}  // namespace
}  // namespace vk
