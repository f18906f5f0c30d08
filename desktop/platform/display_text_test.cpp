/*
 * Table tests for boundedText and shortID, each case pairing an input with what the screen shows.
 * They cover cuts that land inside a combining sequence, a surrogate pair or a flag pair, and ids
 * long enough that only their two ends are segmented.
 */
#include "desktop/platform/display_text.h"

#include <gtest/gtest.h>

namespace vk {
namespace {

// A node id as the daemon writes it.
constexpr const char* kNodeID =
    "0x885adf9e89055fd37a956ba3d08d266e4f4306fb0613fbd1f2dbd46938d17846";

// An accent is two units, so with bound 5 the cut falls inside the third accent and backs off to
// 4, while bound 4 is already a boundary. A face with bound 3 backs off to 2. An empty text with
// bound 0 is within its bound, so it gets no ellipsis.
TEST(DisplayBound, CutsBetweenUserPerceivedCharactersAndLeavesShortTextsAlone) {
  const QString accent = QStringLiteral("e\u0301");
  const QString face = QString::fromUtf8("\xF0\x9F\x99\x82");  // one character, two units
  const struct {
    QString text;
    qsizetype bound;
    QString shown;
  } cases[] = {
      {"abc", 3, "abc"},
      {"abcd", 3, QStringLiteral("abc…")},
      {accent.repeated(3), 5, accent.repeated(2) + QChar(0x2026)},
      {accent.repeated(3), 4, accent.repeated(2) + QChar(0x2026)},
      {face.repeated(3), 3, face + QChar(0x2026)},
      {QString(), 0, QString()},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(boundedText(c.text, c.bound), c.shown) << c.text.toStdString() << " " << c.bound;
  }
}

TEST(ShortID, CutsLongValuesBetweenUserPerceivedCharacters) {
  const QString e = QString::fromUtf8("e\u0301");  // one character of two code points
  // A flag is two regional indicators, four units, yet one character.
  const QString flag = QString::fromUtf8("\U0001F1E9\U0001F1EA");
  const struct {
    QString value;
    QString shown;
  } cases[] = {
      {"", ""},
      {"0x1234567890ab", "0x1234567890ab"},  // 14: whole
      {"0x1234567890abc", "0x1234…0abc"},    // 15: shortened
      {kNodeID, "0x885a…7846"},
      {e.repeated(14), e.repeated(14)},
      {e.repeated(15), e.repeated(6) + QChar(0x2026) + e.repeated(4)},
      {flag.repeated(20), flag.repeated(6) + QChar(0x2026) + flag.repeated(4)},
      // An id from outside of any length: only its ends count.
      {"0x" + QString(500000, 'a') + "beef", "0xaaaa…beef"},
      {e.repeated(100000), e.repeated(6) + QChar(0x2026) + e.repeated(4)},
  };
  for (const auto& c : cases) EXPECT_EQ(shortID(c.value), c.shown) << c.value.toStdString();
}

}  // namespace
}  // namespace vk
