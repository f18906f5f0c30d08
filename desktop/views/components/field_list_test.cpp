// The column of label-and-value rows: rows kept by position whatever their labels, rows
// beyond a shorter list deleted, and the two kinds of values.
#include "desktop/views/components/field_list.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>

#include "desktop/platform/pasteboard.h"
#include "desktop/views/components/field.h"
#include "desktop/views/components/selectable_text.h"

namespace vk {
namespace {

TEST(FieldList, RowsAreKeptByPositionAndRowsBeyondDeleted) {
  QWidget card;
  FieldList list(130, 10, &card);
  list.setLines({{"Round", "12"}, {"Work", "2"}, {"Payout", "none"}});
  const std::vector<Field*> three = list.fields();
  ASSERT_EQ(three.size(), 3u);
  EXPECT_FALSE(list.isHidden());
  const QPointer<Field> third = three[2];

  list.setLines({{"0xaaaa", "<b>x</b>"}, {"Work", "3"}});
  EXPECT_EQ(list.count(), 2);
  EXPECT_EQ(list.labels(), QStringList({"0xaaaa", "Work"}));
  EXPECT_EQ(list.fields(), std::vector<Field*>(three.begin(), three.begin() + 2));
  EXPECT_TRUE(third.isNull());
  ASSERT_NE(list.value("0xaaaa"), nullptr);
  EXPECT_EQ(list.value("0xaaaa")->value(), "<b>x</b>");
  EXPECT_EQ(list.value("0xaaaa")->textFormat(), Qt::PlainText);
  EXPECT_EQ(list.value("0xaaaa")->accessibleName(), "0xaaaa: <b>x</b>");
  // A hidden row is no row.
  EXPECT_EQ(list.value("Payout"), nullptr);

  list.setLines({});
  EXPECT_TRUE(list.isHidden());
  EXPECT_EQ(list.count(), 0);
  EXPECT_TRUE(list.findChildren<Field*>().isEmpty());
  list.setLines({{"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"}});
  ASSERT_EQ(list.fields().size(), 4u);
  EXPECT_EQ(list.labels(), QStringList({"A", "B", "C", "D"}));
}

// Filled before it is placed, a list shows with its parent and never on its own, where it
// would be a window of its own on the screen.
TEST(FieldList, FilledBeforeItHasAParentItShowsOnlyWithIt) {
  const std::vector<std::vector<FieldLine>> fillings = {
      {{"Round", "12"}}, {}, {{"Round", "12"}, {"Work", "2"}}};
  for (const auto& lines : fillings) {
    SCOPED_TRACE(lines.size());
    QWidget card;
    auto* list = new FieldList(130);
    list->setLines(lines);
    EXPECT_FALSE(list->isVisible());
    list->setParent(&card);
    EXPECT_EQ(list->isHidden(), lines.empty());
    card.show();
    EXPECT_EQ(list->isVisible(), !lines.empty());
    EXPECT_FALSE(list->isWindow());
  }
}

TEST(FieldList, SelectableValuesWrapInsideLongRuns) {
  MemoryPasteboard pasteboard;
  FieldList list(pasteboard, 130);
  const std::string endpoint = "https://" + std::string(120, 'r') + ".example:8443";
  list.setLines({{"0x1234…abcd", "descriptor verified · " + endpoint}});
  ASSERT_EQ(list.fields().size(), 1u);
  auto* value = qobject_cast<SelectableText*>(list.fields()[0]->value());
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->value().toStdString(), "descriptor verified · " + endpoint);
  EXPECT_EQ(list.value("0x1234…abcd"), nullptr);  // not a FieldText
  list.resize(400, 200);
  list.show();
  QApplication::processEvents();
  EXPECT_LE(value->width(), 400);
  EXPECT_GT(value->height(), 2 * value->fontMetrics().height());
}

}  // namespace
}  // namespace vk
