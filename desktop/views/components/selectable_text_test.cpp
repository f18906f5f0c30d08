#include "desktop/views/components/selectable_text.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include "desktop/platform/pasteboard.h"

namespace vk {
namespace {

const QString kEndpoint =
    QStringLiteral("https://relay-eu-west-community-node-1.nodes.example.org:8443/v2/hello");

void pressCopy(QWidget* widget) {
  QKeyEvent press(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("c"));
  QApplication::sendEvent(widget, &press);
}

TEST(SelectableText, LongRunsWrapAndCopiesGiveTheWordsAsWritten) {
  MemoryPasteboard pasteboard;
  const QString value = QStringLiteral("peer unreachable at ") + kEndpoint;
  SelectableText text(pasteboard, value);
  // Break marks let the run wrap in a narrow column; they are not the value.
  EXPECT_GT(text.text().size(), value.size());
  EXPECT_EQ(text.value(), value);
  EXPECT_EQ(text.accessibleName(), value);
  EXPECT_LT(text.minimumSizeHint().width(), 200);
  EXPECT_GT(text.heightForWidth(200), 2 * text.fontMetrics().height());
  EXPECT_TRUE(text.textInteractionFlags() & Qt::TextSelectableByKeyboard);

  text.setSelection(0, static_cast<int>(text.text().size()));
  EXPECT_EQ(text.selectedValue().toStdString(), value.toStdString());
  pressCopy(&text);
  EXPECT_EQ(pasteboard.text(), value.toStdString());

  // A part of it: from inside the endpoint to the end.
  const qsizetype from = text.text().indexOf(QStringLiteral("relay"));
  ASSERT_GT(from, 0);
  text.setSelection(static_cast<int>(from), static_cast<int>(text.text().size() - from));
  EXPECT_EQ(text.selectedValue().toStdString(), kEndpoint.mid(8).toStdString());
}

TEST(SelectableText, AValuePastTheDisplayBoundIsShownCutAndCopiedWhole) {
  MemoryPasteboard pasteboard;
  const QString value = QStringLiteral("error at ") + QString(600000, QLatin1Char('x'));
  SelectableText text(pasteboard, value);
  EXPECT_TRUE(text.isShortened());
  EXPECT_LE(text.text().size(), 2 * kDisplayBound + 1);
  EXPECT_TRUE(text.text().endsWith(QChar(0x2026)));

  text.setSelection(0, static_cast<int>(text.text().size()));
  pressCopy(&text);
  EXPECT_EQ(pasteboard.text(), value.toStdString());
  // From inside the shown part to the "…": that part and all that the "…" stands for.
  text.setSelection(6, static_cast<int>(text.text().size() - 6));
  EXPECT_EQ(text.selectedValue(), value.mid(6));
  // A selection that stops before the "…" is only what it covers.
  text.setSelection(0, 5);
  EXPECT_EQ(text.selectedValue(), "error");
}

TEST(SelectableText, NothingSelectedCopiesNothingAndShortTextsStayAsTheyAre) {
  MemoryPasteboard pasteboard;
  SelectableText text(pasteboard, QStringLiteral("<b>x</b> <img src=x> A&B"));
  EXPECT_EQ(text.textFormat(), Qt::PlainText);
  EXPECT_EQ(text.text(), "<b>x</b> <img src=x> A&B");
  EXPECT_EQ(text.selectedValue(), "");
  pressCopy(&text);
  EXPECT_EQ(pasteboard.writes(), 0);
}

}  // namespace
}  // namespace vk
