/*
 * Works out the app's colours from a palette. Each function picks a starting colour and the opaque
 * grounds it is drawn on, and readableColor blends it toward white or black until its worst
 * contrast against them reaches the ratio. Translucent fills count as grounds only after composite
 * lays them over a panel or the window. PaletteFollower, which followPalette attaches, re-runs a
 * widget's colour function on the palette the widget stands on whenever that palette, its parent's
 * palette or its parent changes.
 */
#include "desktop/views/components/colors.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <utility>

namespace vk {
namespace {

// The alpha is replaced, not scaled.
QColor withAlpha(QColor color, double alpha) {
  color.setAlphaF(static_cast<float>(alpha));
  return color;
}

QColor opaque(QColor color) {
  color.setAlpha(255);
  return color;
}

// `a` over `b` at a's share `t`, opaque, so text stays crisp on any background.
QColor blend(const QColor& a, const QColor& b, double t) {
  // The result is opaque, because fromRgbF leaves alpha at 1 and the inputs' alphas are ignored.
  // Example: t = 0.25 takes a quarter of a and three quarters of b in each channel.
  return QColor::fromRgbF(static_cast<float>(a.redF() * t + b.redF() * (1 - t)),
                          static_cast<float>(a.greenF() * t + b.greenF() * (1 - t)),
                          static_cast<float>(a.blueF() * t + b.blueF() * (1 - t)));
}

// The relative luminance of a colour in sRGB.
double luminance(const QColor& color) {
  // Each channel is taken off the sRGB curve first: values up to 0.04045 are divided by 12.92, and
  // the rest follow the 2.4 power. The weights sum to 1, so white gives 1 and black gives 0.
  const auto linear = [](float channel) {
    const double c = channel;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) +
         0.0722 * linear(color.blueF());
}

// The least contrast of `color` against any of the backgrounds.
double worstContrast(const QColor& color, std::initializer_list<QColor> backgrounds) {
  // 21 is the highest possible ratio, so an empty list yields 21 and each ground can only lower
  // it.
  double worst = 21;
  for (const QColor& background : backgrounds) {
    worst = std::min(worst, contrastRatio(color, background));
  }
  return worst;
}

QColor active(const QPalette& palette, QPalette::ColorRole role) {
  // This is the Active group made opaque, so contrast is measured on what a focused window shows.
  return opaque(palette.color(QPalette::Active, role));
}

// The colour a tone starts from, before it is made readable.
QColor toneBase(Tone tone, const QPalette& palette) {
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
  // This line is reached only for a value outside the four cases.
  return secondaryLabelColor(palette);
}

// Keeps a widget's colours worked out from the palette it stands on. It hears the widget's own
// changes and its parent's: a parent hears of a new theme after its children may have, so the
// parent's change is the one that brings the final palette.
class PaletteFollower : public QObject {
 public:
  PaletteFollower(QWidget* widget, std::function<void(const QPalette&)> apply)
      : QObject(widget), m_widget(widget), m_apply(std::move(apply)) {
    // Because the widget is its QObject parent, the follower is deleted with the widget.
    widget->installEventFilter(this);
    watchParent();
    reapply();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (watched == m_widget) {
      if (type == QEvent::ParentChange) {
        watchParent();
        reapply();
      } else if (type == QEvent::PaletteChange || type == QEvent::ApplicationPaletteChange) {
        reapply();
      }
    } else if (watched == m_parent && type == QEvent::PaletteChange) {
      reapply();
    }
    // Returning false lets every event go on to the widget or the parent as usual.
    return false;
  }

 private:
  void watchParent() {
    QWidget* parent = m_widget->parentWidget();
    // m_parent is a QPointer, so a parent that was deleted reads as null and no filter is removed
    // from it.
    if (parent == m_parent) return;
    if (m_parent) m_parent->removeEventFilter(this);
    m_parent = parent;
    if (m_parent) m_parent->installEventFilter(this);
  }

  void reapply() {
    // The colours it sets change the widget's palette once more.
    if (m_applying) return;
    // The flag makes the nested PaletteChange, raised while apply sets colours, return at once
    // instead of applying again.
    m_applying = true;
    m_apply(surroundingPalette(m_widget));
    m_applying = false;
  }

  QWidget* m_widget;
  QPointer<QWidget> m_parent;
  std::function<void(const QPalette&)> m_apply;
  bool m_applying = false;
};

}  // namespace

double contrastRatio(const QColor& a, const QColor& b) {
  const double la = luminance(a), lb = luminance(b);
  // Example: white against black is (1 + 0.05) / (0 + 0.05) = 21. The order of a and b does not
  // matter.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor composite(const QColor& top, const QColor& bottom) {
  // top's alpha is its share. Black at 0.5 over white gives 0.5 in each channel, and alpha 0
  // leaves bottom unchanged.
  return blend(opaque(top), opaque(bottom), top.alphaF());
}

QColor readableColor(const QColor& color, std::initializer_list<QColor> backgrounds, double ratio) {
  const QColor start = opaque(color);
  if (worstContrast(start, backgrounds) >= ratio) return start;
  // Towards whichever of white and black stands out more from these backgrounds, in small
  // steps, so the colour keeps as much of its hue as the contrast allows.
  const QColor white(Qt::white), black(Qt::black);
  // On a tie, white is chosen.
  const QColor towards =
      worstContrast(white, backgrounds) >= worstContrast(black, backgrounds) ? white : black;
  constexpr int kSteps = 50;
  // Steps 1 to 49 mix in 2% to 98% of the target. If none of them reaches the ratio, pure white or
  // pure black is returned.
  for (int step = 1; step < kSteps; ++step) {
    const QColor mixed = blend(towards, start, static_cast<double>(step) / kSteps);
    if (worstContrast(mixed, backgrounds) >= ratio) return mixed;
  }
  return towards;
}

QColor linkColor(const QPalette& palette) {
  return readableColor(active(palette, QPalette::Link),
                       {active(palette, QPalette::Base), active(palette, QPalette::Window)});
}

// Lightness below 128 of 255 counts as dark. This uses the palette's current colour group, unlike
// active().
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
  const QColor window = active(palette, QPalette::Window);
  // The start is 58% window text over the window, which is then made readable on both the panels
  // and the window.
  return readableColor(blend(active(palette, QPalette::WindowText), window, 0.58),
                       {active(palette, QPalette::Base), window});
}

QColor controlBackgroundColor(const QPalette& palette) { return palette.color(QPalette::Base); }

QColor separatorColor(const QPalette& palette) {
  // Translucent window text, stronger on dark palettes (0.22) than on light ones (0.14).
  return withAlpha(palette.color(QPalette::WindowText), isDark(palette) ? 0.22 : 0.14);
}

QColor toneColor(Tone tone, const QPalette& palette) {
  const QColor base = active(palette, QPalette::Base), window = active(palette, QPalette::Window);
  const QColor fill = toneFill(tone, palette);
  // There are four grounds: the bare panel, the bare window, and the tone's fill over each, so the
  // same text reads inside and outside a pill.
  return readableColor(toneBase(tone, palette),
                       {base, window, composite(fill, base), composite(fill, window)});
}

QColor toneFill(Tone tone, const QPalette& palette) {
  const QColor base =
      tone == Tone::working ? namedColor(NamedColor::gray, palette) : toneBase(tone, palette);
  return withAlpha(base, 0.16);
}

QColor toneDotColor(Tone tone, const QPalette& palette) {
  // Dots are held to 3:1 instead of the text ratio.
  return readableColor(toneBase(tone, palette),
                       {active(palette, QPalette::Base), active(palette, QPalette::Window)},
                       kGraphicContrast);
}

QColor attentionColor(const QPalette& palette) { return toneColor(Tone::warning, palette); }

QColor destructiveTextColor(const QPalette& palette) {
  return readableColor(namedColor(NamedColor::red, palette),
                       {active(palette, QPalette::Button), active(palette, QPalette::Window)});
}

CapsuleColors badgeColors(NamedColor color, const QPalette& palette) {
  // The text is checked on the fill over the window, on the fill over the panel, and on the bare
  // window.
  const QColor fill = withAlpha(namedColor(color, palette), 0.18);
  const QColor window = active(palette, QPalette::Window);
  const QColor base = active(palette, QPalette::Base);
  return {readableColor(namedColor(color, palette),
                        {composite(fill, window), composite(fill, base), window}),
          fill};
}

ButtonColors prominentColors(const QPalette& palette) {
  const QColor text = active(palette, QPalette::HighlightedText);
  // The highlight is adjusted to the text, so the highlighted text stays as the palette gives it.
  // Hover (10% lighter) and pressed (15% darker) are each checked again, but focus is not.
  const QColor fill = readableColor(active(palette, QPalette::Highlight), {text});
  const QColor secondary = secondaryLabelColor(palette);
  return {
      .fill = fill,
      .hover = readableColor(fill.lighter(110), {text}),
      .pressed = readableColor(fill.darker(115), {text}),
      .text = text,
      .focus = fill.darker(150),
      .disabledFill = withAlpha(secondary, 0.22),
      .disabledText = secondary,
  };
}

void setForeground(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  // Only the Active and Inactive groups are set, so the Disabled group keeps the palette's own
  // colours.
  for (auto group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::WindowText, color);
    palette.setColor(group, QPalette::Text, color);
    palette.setColor(group, QPalette::ButtonText, color);
  }
  widget->setPalette(palette);
}

QPalette surroundingPalette(const QWidget* widget) {
  // The parent's palette is the source, because the widget's own palette may already hold colours
  // derived from it. A top-level widget takes the application palette for its class.
  if (const QWidget* parent = widget->parentWidget()) return parent->palette();
  return QApplication::palette(widget);
}

void followPalette(QWidget* widget, std::function<void(const QPalette&)> apply) {
  // The pointer is not kept, because the widget owns the follower through its QObject parent.
  new PaletteFollower(widget, std::move(apply));
}

void followForeground(QWidget* widget, QColor (*color)(const QPalette&)) {
  followPalette(
      widget, [widget, color](const QPalette& palette) { setForeground(widget, color(palette)); });
}

}  // namespace vk
