// Values in a right-to-left script, as the Node, Network and binding screens show dates in
// Arabic and Hebrew: each starts at its value column's left edge, where the others start,
// and keeps its parts in the order its locale writes them, also inside a line of English
// words ("… (in 10 min)").
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QVBoxLayout>
#include <optional>

#include "desktop/core/local_time.h"
#include "desktop/core/testing/local_zone.h"
#include "desktop/platform/display_text.h"
#include "desktop/platform/locale_time_format.h"
#include "desktop/views/components/field.h"
#include "desktop/views/components/typography.h"

namespace vk {
namespace {

using RightToLeftValues = coretest::LocalZoneTest;

// The columns of `picture` that differ from its first pixel (the background), or none.
std::optional<std::pair<int, int>> inked(const QImage& picture) {
  const QRgb background = picture.pixel(0, 0);
  int left = picture.width(), right = -1;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      if (picture.pixel(x, y) == background) continue;
      left = std::min(left, x);
      right = std::max(right, x);
    }
  }
  if (right < 0) return std::nullopt;
  return std::pair{left, right};
}

// The inked part of `picture`, from its left edge of ink, `width` columns wide.
QImage inkFrom(const QImage& picture, int width) {
  const auto ink = inked(picture);
  if (!ink) return {};
  return picture.copy(ink->first, 0, width, picture.height());
}

// How many pixels of two pictures of one size differ.
int differences(const QImage& a, const QImage& b) {
  int count = 0;
  for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
    for (int x = 0; x < std::min(a.width(), b.width()); ++x)
      count += a.pixel(x, y) != b.pixel(x, y);
  }
  return count;
}

// Two rows of a card: a Latin value above the one under test.
struct Rows {
  QWidget card;
  Field* latin;
  Field* tested;

  explicit Rows(const QString& value) {
    auto* layout = new QVBoxLayout(&card);
    latin = new Field("Directory", 130, new FieldText("Verified", false));
    tested = new Field("Started", 130, new FieldText(value, false));
    layout->addWidget(latin);
    layout->addWidget(tested);
    card.resize(640, card.sizeHint().height());
    card.show();
    QApplication::processEvents();
  }
  QImage picture() const { return tested->value()->grab().toImage(); }
};

TEST_F(RightToLeftValues, DatesStartInTheirColumnAndKeepTheirOrder) {
  for (const char* locale : {"ar_EG", "he_IL"}) {
    SCOPED_TRACE(locale);
    const LocaleTimeFormat times(locale);
    const QString date = qs(localTime(1'700'000'000, times));
    const QString time = qs(localTimeOfDay(1'700'000'600, times));
    const QString expires = time + QStringLiteral(" (in 10 min)");
    for (const QString& value : {date, expires}) {
      SCOPED_TRACE(value.toStdString());
      const Rows rows(value);
      // The value's box is the column's, and its text starts at the box's left edge, as the
      // Latin value above starts in its own.
      EXPECT_EQ(rows.tested->value()->x(), rows.latin->value()->x());
      const auto ink = inked(rows.picture());
      const auto latinInk = inked(rows.latin->value()->grab().toImage());
      ASSERT_TRUE(ink && latinInk);
      EXPECT_LE(ink->first, latinInk->first + 2);
      EXPECT_LT(ink->second, rows.tested->value()->width() / 2);
    }

    // The date reads as its locale writes it: the same picture as the date drawn alone, right
    // to left, as its own paragraph.
    const Rows dated(date);
    const QImage shown = dated.picture();
    QImage alone(shown.size(), QImage::Format_ARGB32_Premultiplied);
    alone.fill(shown.pixel(0, 0));
    {
      QPainter painter(&alone);
      painter.setFont(dated.tested->value()->font());
      painter.setPen(dated.tested->value()->palette().color(QPalette::WindowText));
      QString raw = date;
      raw.remove(QChar(0x2068)).remove(QChar(0x2069));
      painter.drawText(
          alone.rect().adjusted(dated.tested->value()->contentsMargins().left(), 0, 0, 0),
          Qt::AlignRight | Qt::AlignTop | Qt::TextForceRightToLeft, raw);
    }
    const auto dateInk = inked(shown);
    ASSERT_TRUE(dateInk);
    const int width = dateInk->second - dateInk->first + 1;
    EXPECT_LE(differences(inkFrom(shown, width), inkFrom(alone, width)), width / 4)
        << "the date's parts moved";

    // The time comes first and its words after it, however the time's own script runs.
    const Rows expiring(expires);
    const Rows timeAlone(time);
    const auto timeInk = inked(timeAlone.picture());
    ASSERT_TRUE(timeInk);
    const int timeWidth = timeInk->second - timeInk->first + 1;
    EXPECT_LE(differences(inkFrom(expiring.picture(), timeWidth),
                          inkFrom(timeAlone.picture(), timeWidth)),
              timeWidth / 4)
        << "the words came before the time";
  }
}

// The direction mark that keeps such a line running left to right is no part of the value:
// not in its name, nor in a copy of it.
TEST_F(RightToLeftValues, TheValueIsNamedAndCopiedAsWritten) {
  const LocaleTimeFormat times("ar_EG");
  const QString date = qs(localTime(1'700'000'000, times));
  auto* text = new FieldText(date, false);
  Field row("Started", 130, text);
  EXPECT_EQ(text->accessibleName(), QStringLiteral("Started: ") + date);
  text->setSelection(0, static_cast<int>(text->text().size()));
  EXPECT_EQ(text->selectedValue(), date);
  FieldText line(date, true);
  line.setSelection(0, static_cast<int>(line.text().size()));
  EXPECT_EQ(line.selectedValue(), date);
}

}  // namespace
}  // namespace vk
