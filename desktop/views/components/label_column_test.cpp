// Sizes that line up: the rows of a page's cards share one label column whatever each card's
// own width, at every font size; every push button stands as tall as the next, the main ones
// too; a status dot grows with its headline and stays on its first line's middle in every face.
#include "desktop/views/components/label_column.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPushButton>

#include "desktop/views/components/card.h"
#include "desktop/views/components/field.h"
#include "desktop/views/components/field_list.h"
#include "desktop/views/components/page.h"
#include "desktop/views/components/prominent_button.h"
#include "desktop/views/components/status_line.h"
#include "desktop/views/components/typography.h"

namespace vk {
namespace {

// The application's font at `points` for the test's span.
class AtFontSize {
 public:
  // In `family` when one is given.
  explicit AtFontSize(double points, const QString& family = QString())
      : m_before(QApplication::font()) {
    QFont font = m_before;
    if (!family.isEmpty()) font.setFamily(family);
    font.setPointSizeF(points);
    QApplication::setFont(font);
  }
  ~AtFontSize() { QApplication::setFont(m_before); }

 private:
  QFont m_before;
};

int valueLeft(const Field* field, const QWidget* page) {
  return field->value()->mapTo(page, QPoint(0, 0)).x();
}

// Three cards stacked as the Contribution tab stacks them, with their own label widths: the
// Velmo ID's 110, the contribution's 128 and the what-is-real's 150.
TEST(LabelColumn, TheCardsOfAPageShareTheWidestColumn) {
  for (const double points : {10.0, 13.0, 14.0, 16.0}) {
    SCOPED_TRACE(points);
    const AtFontSize font(points);
    Page page;
    auto* velmo = new Card(QStringLiteral("Velmo ID"));
    auto* owner = new Field("Owner", 110, new FieldText("Your Velmo ID", false));
    velmo->addWidget(owner);
    auto* contribution = new Card(QStringLiteral("Contribution"));
    auto* lines = new FieldList(128);
    lines->setLines({{"Verified work", "3"}, {"Current round", "12"}});
    contribution->addWidget(lines);
    auto* real = new Card(QStringLiteral("What is real"));
    auto* separation = new FieldList(150);
    separation->setLines({{"Payout", "Disabled in DEV"}});
    real->addWidget(separation);
    for (Card* card : {velmo, contribution, real}) page.addWidget(card);
    const LabelColumn* column = page.shareLabelColumn();
    page.resize(700, 600);
    page.show();
    QApplication::processEvents();

    const QWidget* content = page.widget();
    const int left = valueLeft(owner, content);
    for (Field* field : lines->fields()) EXPECT_EQ(valueLeft(field, content), left);
    for (Field* field : separation->fields()) EXPECT_EQ(valueLeft(field, content), left);
    EXPECT_EQ(column->width(), designPixels(150, textFont(TextStyle::body)));

    // A longer list brings its rows into the column; a label whose word is wider than every
    // column widens them all.
    lines->setLines({{"Verified work", "3"}, {"Current round", "12"}, {"Payout", "none"}});
    separation->setLines({{"Interoperability-self-check-report", "ok"}});
    QApplication::processEvents();
    const int wider = valueLeft(owner, content);
    EXPECT_GT(wider, left);
    for (Field* field : lines->fields()) EXPECT_EQ(valueLeft(field, content), wider);
    for (Field* field : separation->fields()) EXPECT_EQ(valueLeft(field, content), wider);
  }
}

// A page's column follows a change of the desktop's font after it was built.
TEST(LabelColumn, FollowsTheApplicationFont) {
  Page page;
  auto* card = new Card(QStringLiteral("Node"));
  auto* narrow = new Field("Node ID", 110, new FieldText("0x12", false));
  auto* wide = new Field("Started", 150, new FieldText("—", false));
  card->addWidget(narrow);
  card->addWidget(wide);
  page.addWidget(card);
  page.shareLabelColumn();
  page.resize(700, 400);
  page.show();
  QApplication::processEvents();
  const int before = valueLeft(narrow, page.widget());
  EXPECT_EQ(valueLeft(wide, page.widget()), before);
  const AtFontSize larger(24);
  // The rows take the font up first, the layouts above them after.
  for (int round = 0; round < 3; ++round) QApplication::processEvents();
  EXPECT_GT(valueLeft(narrow, page.widget()), before);
  EXPECT_EQ(valueLeft(wide, page.widget()), valueLeft(narrow, page.widget()));
}

// "Join Velmo Korvex" (regular), "Bind this computer to my Velmo ID" (large) and a standard
// button such as Cancel beside them stand equally tall at every font size.
TEST(ButtonHeights, MainAndStandardButtonsShareOneHeight) {
  for (const double points : {9.0, 13.0, 14.0, 16.0}) {
    SCOPED_TRACE(points);
    const AtFontSize font(points);
    QWidget row;
    ProminentButton join("Join Velmo Korvex", ProminentButton::Size::regular, &row);
    ProminentButton bind("Bind this computer to my Velmo ID", ProminentButton::Size::large, &row);
    QPushButton cancel("Cancel", &row);
    row.show();
    QApplication::processEvents();
    const int standard = cancel.sizeHint().height();
    EXPECT_EQ(pushButtonHeight(cancel.font()), standard);
    for (const QPushButton* button : {&join, &bind}) {
      EXPECT_EQ(button->sizeHint()
                    .expandedTo(button->minimumSize())
                    .boundedTo(button->maximumSize())
                    .height(),
                standard)
          << button->text().toStdString();
      // The label has room: the text's line fits inside the button.
      EXPECT_GE(button->height(), QFontMetrics(button->font()).height());
    }
    EXPECT_GE(bind.sizeHint().width() - QFontMetrics(bind.font()).horizontalAdvance(bind.text()),
              join.sizeHint().width() - QFontMetrics(join.font()).horizontalAdvance(join.text()));
  }
}

// The dot is 9 on the design's scale and grows with the text; its middle stays as near the
// middle of the headline's lower-case letters at large sizes as at the design's own.
// In the test's face and in a CJK face, whose line box stands far taller above its Latin
// letters (Noto Sans CJK JP, which the Japanese screens use, when it is installed).
TEST(StatusDot, GrowsWithItsHeadlineAndStaysOnItsMiddle) {
  QStringList families = {QApplication::font().family()};
  if (QFontDatabase::hasFamily(QStringLiteral("Noto Sans CJK JP"))) {
    families << QStringLiteral("Noto Sans CJK JP");
  }
  for (const QString& family : families) {
    for (const double points : {9.75, 14.0, 16.0, 20.0}) {
      SCOPED_TRACE(family.toStdString() + " at " + std::to_string(points));
      const AtFontSize font(points, family);
      StatusLine line("Running", Tone::good);
      line.resize(400, line.sizeHint().height());
      line.show();
      QApplication::processEvents();
      const QFont body = textFont(TextStyle::body);
      EXPECT_EQ(line.dot()->width(), designPixels(9, body));
      EXPECT_EQ(line.dot()->height(), line.dot()->width());
      // The middle of the headline's capitals, where a person sees the line's middle.
      const QFontMetricsF metrics(line.label()->font());
      const double baseline =
          line.label()->mapTo(&line, QPoint(0, line.label()->firstBaseline())).y();
      const double middle = baseline - metrics.capHeight() / 2;
      const QRect dot = line.dot()->geometry();
      EXPECT_LE(std::abs(dot.top() + dot.height() / 2.0 - middle), 1.0)
          << "dot " << dot.top() << "+" << dot.height() << ", middle " << middle;
    }
  }
}

}  // namespace
}  // namespace vk
