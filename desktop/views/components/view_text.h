// Small helpers every view shares: the model's UTF-8 texts as QStrings (display_text.h),
// texts with platform words filled in, the dash shown for a value not known, a tone in
// words, and a push button as the views make them. GUI thread only (the button); the rest anywhere.
#ifndef DESKTOP_VIEWS_COMPONENTS_VIEW_TEXT_H_
#define DESKTOP_VIEWS_COMPONENTS_VIEW_TEXT_H_

#include <QPushButton>
#include <QString>
#include <string>
#include <string_view>

#include "desktop/core/platform_words.h"
#include "desktop/core/tone.h"
#include "desktop/platform/display_text.h"

namespace vk {

// `text` with this platform's words in place of its {…} marks.
inline QString words(std::string_view text) { return qs(platformText(text)); }

// What a value not known shows.
inline const QString kDash = QStringLiteral("—");
// What an identifier not yet made shows.
inline const QString kGenerating = QStringLiteral("Generating…");

// What assistive technology hears of a tone beside `headline` ("Status: neutral").
inline QString toneDescription(Tone tone, const QString& headline) {
  const std::string meaning(toneMeaning(tone, headline.toStdString()));
  return QStringLiteral("Status: ") + QString::fromStdString(meaning);
}

// A button heard by its own text that Return never presses unless it has the focus.
inline QPushButton* pushButton(const QString& text, QWidget* parent = nullptr) {
  auto* b = new QPushButton(text, parent);
  b->setAccessibleName(text);
  b->setAutoDefault(false);
  return b;
}

}  // namespace vk

#endif  // DESKTOP_VIEWS_COMPONENTS_VIEW_TEXT_H_
