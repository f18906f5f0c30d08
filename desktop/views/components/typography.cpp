/*
 * Derives every text style's font from the application font: designPoints gives a style's size on
 * a scale whose body is 13, scaled multiplies the font by that size over 13, and the public
 * functions add a weight, the fixed-pitch face or a digit-width check. designPixels and
 * labelColumnWidth turn design sizes into widths that grow only when body text is drawn above 13
 * pixels.
 */
#include "desktop/views/components/typography.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

namespace vk {
namespace {

// The design's sizes are given on a scale whose body text is 13; the desktop's own body size
// stands for 13 here.
constexpr double kDesignBody = 13.0;
// Below this a caption stops being legible on a low-resolution screen.
constexpr double kSmallestPoints = 7.5;

double designPoints(TextStyle style) {
  switch (style) {
    case TextStyle::body:
      return 13;
    case TextStyle::callout:
      return 12;
    case TextStyle::caption:
      return 10;
    case TextStyle::caption2:
      return 10;
    case TextStyle::title3:
      return 15;
  }
  // Reached only for a value outside the enum's five cases, which then sizes like body text.
  return kDesignBody;
}

// Keeps whichever unit the font carries. Example: a 10-point application font as caption (10)
// gives 10 × 10/13 ≈ 7.69 points; a 9-point one would give 6.92, raised to 7.5. Pixel fonts round
// to the nearest pixel and never go under 10.
QFont scaled(QFont font, double designSize) {
  const double factor = designSize / kDesignBody;
  if (font.pointSizeF() > 0) {
    font.setPointSizeF(std::max(kSmallestPoints, font.pointSizeF() * factor));
  } else if (font.pixelSize() > 0) {
    font.setPixelSize(std::max(10, static_cast<int>(font.pixelSize() * factor + 0.5)));
  }
  return font;
}

int widestWord(const QString& text, const QFontMetricsF& metrics) {
  qreal widest = 0;
  // Whitespace runs collapse first, so tabs and line breaks split words too; empty text gives 0.
  for (const QString& word : text.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    widest = std::max(widest, metrics.horizontalAdvance(word));
  }
  return static_cast<int>(std::ceil(widest));
}

}  // namespace

QFont textFont(TextStyle style) { return scaled(QApplication::font(), designPoints(style)); }

QFont textFont(TextStyle style, QFont::Weight weight) {
  QFont font = textFont(style);
  font.setWeight(weight);
  return font;
}

QFont monoFont(TextStyle style) {
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  const QFont reference = textFont(style);
  if (reference.pointSizeF() > 0) {
    mono.setPointSizeF(reference.pointSizeF());
  } else if (reference.pixelSize() > 0) {
    mono.setPixelSize(reference.pixelSize());
  }
  mono.setStyleHint(QFont::Monospace);
  return mono;
}

bool hasEvenDigits(const QFont& font) {
  const QFontMetricsF metrics(font);
  const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
  for (char digit = '1'; digit <= '9'; ++digit) {
    if (metrics.horizontalAdvance(QLatin1Char(digit)) != zero) return false;
  }
  return true;
}

QFont digitsFont(TextStyle style, QFont::Weight weight) {
  QFont font = textFont(style, weight);
  if (hasEvenDigits(font)) return font;
  QFont mono = monoFont(style);
  mono.setWeight(weight);
  return mono;
}

QFont scaledFont(double points, QFont::Weight weight) {
  QFont font = scaled(QApplication::font(), points);
  font.setWeight(weight);
  return font;
}

int designPixels(double points, const QFont& body) {
  // The size as drawn, whichever unit the font was given in.
  const double factor = std::max(1.0, QFontInfo(body).pixelSize() / kDesignBody);
  // Example: a 16-pixel body gives a factor of 16/13 ≈ 1.23, so 128 design points become 158
  // pixels; a 12-pixel body is held at factor 1 and keeps 128.
  return static_cast<int>(std::lround(points * factor));
}

int labelColumnWidth(double points, const QFont& font, const QStringList& labels) {
  const QFontMetricsF metrics(font);
  int width = designPixels(points, font);
  for (const QString& label : labels) width = std::max(width, widestWord(label, metrics));
  return width;
}

}  // namespace vk
