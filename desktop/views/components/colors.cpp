#include "desktop/views/components/colors.h"

#include <QWidget>
#include <algorithm>
#include <cmath>

namespace vk {
namespace {

QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(static_cast<float>(alpha));
  return color;
}

// `a` over `b` at a's share `t`, opaque, so text stays crisp on any background.
QColor blend(const QColor& a, const QColor& b, double t) {
  return QColor::fromRgbF(static_cast<float>(a.redF() * t + b.redF() * (1 - t)),
                          static_cast<float>(a.greenF() * t + b.greenF() * (1 - t)),
                          static_cast<float>(a.blueF() * t + b.blueF() * (1 - t)));
}

// The relative luminance of a colour in sRGB.
double luminance(const QColor& color) {
  const auto linear = [](float channel) {
    const double c = channel;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) +
         0.0722 * linear(color.blueF());
}

// The least contrast of `color` against any of the backgrounds.
double worstContrast(const QColor& color, std::initializer_list<QColor> backgrounds) {
  double worst = 21;
  for (const QColor& background : backgrounds) {
    worst = std::min(worst, contrastRatio(color, background));
  }
  return worst;
}

}  // namespace

double contrastRatio(const QColor& a, const QColor& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor linkColor(const QPalette& palette) {
  QColor link = palette.color(QPalette::Active, QPalette::Link);
  link.setAlpha(255);
  const std::initializer_list<QColor> backgrounds = {
      palette.color(QPalette::Active, QPalette::Base),
      palette.color(QPalette::Active, QPalette::Window)};
  if (worstContrast(link, backgrounds) >= kTextContrast) return link;
  // Towards whichever of white and black stands out more from these backgrounds, in small
  // steps, so the colour keeps as much of its hue as the contrast allows.
  const QColor white(Qt::white), black(Qt::black);
  const QColor towards =
      worstContrast(white, backgrounds) >= worstContrast(black, backgrounds) ? white : black;
  constexpr int kSteps = 50;
  for (int step = 1; step < kSteps; ++step) {
    const QColor mixed = blend(towards, link, static_cast<double>(step) / kSteps);
    if (worstContrast(mixed, backgrounds) >= kTextContrast) return mixed;
  }
  return towards;
}

bool isDark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

QColor namedColor(NamedColor color, const QPalette& palette) {
  const bool dark = isDark(palette);
  switch (color) {
    case NamedColor::green:
      return dark ? QColor(48, 209, 88) : QColor(40, 167, 69);
    case NamedColor::orange:
      return dark ? QColor(255, 159, 10) : QColor(230, 126, 0);
    case NamedColor::red:
      return dark ? QColor(255, 69, 58) : QColor(222, 44, 34);
    case NamedColor::purple:
      return dark ? QColor(191, 90, 242) : QColor(160, 70, 210);
    case NamedColor::gray:
      return dark ? QColor(152, 152, 157) : QColor(142, 142, 147);
  }
  return palette.color(QPalette::WindowText);
}

QColor secondaryLabelColor(const QPalette& palette) {
  return blend(palette.color(QPalette::WindowText), palette.color(QPalette::Window), 0.58);
}

QColor controlBackgroundColor(const QPalette& palette) { return palette.color(QPalette::Base); }

QColor separatorColor(const QPalette& palette) {
  return withAlpha(palette.color(QPalette::WindowText), isDark(palette) ? 0.22 : 0.14);
}

QColor toneColor(Tone tone, const QPalette& palette) {
  switch (tone) {
    case Tone::good:
      return namedColor(NamedColor::green, palette);
    case Tone::working:
      return secondaryLabelColor(palette);
    case Tone::warning:
      return namedColor(NamedColor::orange, palette);
    case Tone::bad:
      return namedColor(NamedColor::red, palette);
  }
  return secondaryLabelColor(palette);
}

QColor toneFill(Tone tone, const QPalette& palette) {
  const QColor base =
      tone == Tone::working ? namedColor(NamedColor::gray, palette) : toneColor(tone, palette);
  return withAlpha(base, 0.16);
}

QString toneWords(Tone tone) {
  switch (tone) {
    case Tone::good:
      return QStringLiteral("good");
    case Tone::working:
      return QStringLiteral("in progress");
    case Tone::warning:
      return QStringLiteral("needs attention");
    case Tone::bad:
      return QStringLiteral("problem");
  }
  return {};
}

void setForeground(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  for (auto group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::WindowText, color);
    palette.setColor(group, QPalette::Text, color);
    palette.setColor(group, QPalette::ButtonText, color);
  }
  widget->setPalette(palette);
}

}  // namespace vk
