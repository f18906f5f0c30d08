/*
 * Tests that labels wrap or shorten what they show but still report, select and copy the value as
 * written. Long runs get break marks, values past kDisplayBound are cut with an ellipsis, a
 * middle-elided line maps its ellipsis back to the hidden characters, and an empty selection
 * writes nothing.
 */
#include "desktop/views/components/selectable_text.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include "desktop/platform/pasteboard.h"
#include "desktop/testing/model_fixture.h"
#include "desktop/views/components/typography.h"

namespace vk {
namespace {

const QString kEndpoint =
    QStringLiteral("https://relay-eu-west-community-node-1.nodes.example.org:8443/v2/hello");

// Sends a Ctrl+C key press straight to the widget, with no window system in between.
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
  // At 200 pixels the run must wrap onto more than two lines, which only the break marks make
  // possible.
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
  // The shown text holds at most twice the bound plus the ellipsis, however long the value is.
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

TEST(SelectableText, ALineShortenedInTheMiddleCopiesWhatItsEllipsisStandsFor) {
  MemoryPasteboard pasteboard;
  const QString id = apptest::kNodeID;
  TextLabel mono(id, TextLabel::Layout::elidedLine, pasteboard);
  mono.setFont(monoFont(TextStyle::body));
  mono.resize(160, mono.sizeHint().height());
  mono.show();
  ASSERT_TRUE(mono.isShortened());
  const QString shown = mono.text();
  const qsizetype at = shown.indexOf(QChar(0x2026));
  ASSERT_GT(at, 0);
  // tail counts the characters shown after the ellipsis, and tailFrom is where that tail starts in
  // the full id, so the ellipsis stands for id[at, tailFrom). For example, a 20-character id shown
  // as 6 characters, "…" and 5 characters gives at 6, tail 5 and tailFrom 15, so the ellipsis
  // stands for characters 6 to 14.
  const qsizetype tail = shown.size() - at - 1;
  const qsizetype tailFrom = id.size() - tail;
  const struct {
    const char* what;
    qsizetype from;
    qsizetype to;
    QString value;
  } cases[] = {
      {"all of it", 0, shown.size(), id},
      {"its head", 0, at, id.left(at)},
      {"its tail", at + 1, shown.size(), id.mid(tailFrom)},
      {"the \"…\" alone", at, at + 1, id.mid(at, tailFrom - at)},
      {"from the head into the tail", 2, at + 2, id.mid(2, tailFrom + 1 - 2)},
  };
  // Each case selects shown[from, to) and expects the matching slice of the full id; a selection
  // that crosses the ellipsis includes everything the ellipsis hides.
  for (const auto& c : cases) {
    mono.setSelection(static_cast<int>(c.from), static_cast<int>(c.to - c.from));
    EXPECT_EQ(mono.selectedValue().toStdString(), c.value.toStdString()) << c.what;
  }
  mono.setSelection(0, static_cast<int>(shown.size()));
  pressCopy(&mono);
  EXPECT_EQ(pasteboard.text(), id.toStdString());

  // Cut at the display bound as well: the line's end is the bound's "…".
  const QString huge = QStringLiteral("0x") + QString(600000, QLatin1Char('f'));
  // A new value on the shown label is shortened again; the copy must still hold every character,
  // although the line ends in the bound's ellipsis.
  mono.setValue(huge);
  mono.setSelection(0, static_cast<int>(mono.text().size()));
  pressCopy(&mono);
  EXPECT_EQ(pasteboard.text().size(), static_cast<std::size_t>(huge.size()));
}

TEST(SelectableText, NothingSelectedCopiesNothingAndShortTextsStayAsTheyAre) {
  MemoryPasteboard pasteboard;
  SelectableText text(pasteboard, QStringLiteral("<b>x</b> <img src=x> A&B"));
  // Markup stays plain text: the tags are shown as they are, not interpreted.
  EXPECT_EQ(text.textFormat(), Qt::PlainText);
  EXPECT_EQ(text.text(), "<b>x</b> <img src=x> A&B");
  EXPECT_EQ(text.selectedValue(), "");
  pressCopy(&text);
  // An empty selection must not touch the pasteboard at all, not even with an empty string.
  EXPECT_EQ(pasteboard.writes(), 0);
}

}  // namespace
}  // namespace vk
