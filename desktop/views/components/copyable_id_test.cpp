/*
 * Tests for the shortened id with its Copy button. They check the placeholder and when the button
 * is hidden, that each button's icon gives the same pixmap, and that the pasteboard gets the whole
 * value. They check how a selection of the short form maps back to the full id, that "Copied" ends
 * a fixed time after the first press, and that accessible names combine the row's label with the
 * value.
 */
#include "desktop/views/components/copyable_id.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QToolButton>

#include "desktop/platform/pasteboard.h"
#include "desktop/testing/model_fixture.h"
#include "desktop/views/components/field.h"
#include "desktop/views/components/text_label.h"

namespace vk {
namespace {

using namespace std::chrono_literals;

class CopyableIDTest : public ::testing::Test {
 protected:
  // Built before each test body, so it outlives every CopyableID made there, as the constructor
  // requires.
  MemoryPasteboard pasteboard;
};

TEST_F(CopyableIDTest, PlaceholderWithoutValueAndNoCopyButton) {
  CopyableID id(pasteboard, "Generating…");
  EXPECT_EQ(id.shownText(), "Generating…");
  EXPECT_TRUE(id.copyButton()->isHidden());
  // kNodeID is 66 characters, so it is shortened to its first 6, "…" and its last 4.
  id.setValue(QString(apptest::kNodeID));
  EXPECT_EQ(id.shownText(), "0x885a…7846");
  EXPECT_FALSE(id.copyButton()->isHidden());
  id.setValue(std::nullopt);
  EXPECT_TRUE(id.copyButton()->isHidden());
}

TEST_F(CopyableIDTest, EveryCopyButtonShowsTheSamePixels) {
  CopyableID a(pasteboard, "Generating…");
  CopyableID b(pasteboard, "Generating…");
  a.setValue(QString("0xaaaa"));
  b.setValue(QString("0xbbbb"));
  for (int size : {16, 24, 32}) {
    const QPixmap first = a.copyButton()->icon().pixmap(size);
    ASSERT_FALSE(first.isNull());
    // Equal cache keys show that both widgets draw the same pixmap at each size, not just pixmaps
    // that look alike.
    EXPECT_EQ(first.cacheKey(), b.copyButton()->icon().pixmap(size).cacheKey()) << size;
  }
}

TEST_F(CopyableIDTest, CopiesTheWholeValueNotTheShownText) {
  CopyableID id(pasteboard, "Generating…");
  id.setValue(QString(apptest::kNodeID));
  id.copyButton()->click();
  EXPECT_EQ(pasteboard.text(), apptest::kNodeID);
  // 66 characters copied against 11 shown, so the short form was not what reached the pasteboard.
  EXPECT_EQ(pasteboard.text().size(), 66u);
  EXPECT_EQ(id.copyButton()->text(), "Copied");
  EXPECT_EQ(id.copyButton()->accessibleName(), "Copied");
}

TEST_F(CopyableIDTest, ASelectionOfTheShortFormCopiesWhatItStandsFor) {
  CopyableID id(pasteboard, "Generating…");
  const QString whole = apptest::kNodeID;
  id.setValue(whole);
  TextLabel* text = id.textLabel();
  ASSERT_EQ(text->text(), "0x885a…7846");
  const struct {
    int from;
    int length;
    QString copied;
  } cases[] = {
      {0, 11, whole},            // all of it
      {0, 6, "0x885a"},          // the head
      {7, 4, "7846"},            // the tail
      {2, 6, whole.mid(2, 61)},  // from the head into the tail
      {6, 1, whole.mid(6, 56)},  // the "…" alone
  };
  for (const auto& c : cases) {
    text->setSelection(c.from, c.length);
    EXPECT_EQ(text->selectedValue().toStdString(), c.copied.toStdString()) << c.from;
  }
  text->setSelection(0, 11);
  // Ctrl+C on the label copies the selected value, not the shown text.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QStringLiteral("c"));
  QApplication::sendEvent(text, &press);
  EXPECT_EQ(pasteboard.text(), apptest::kNodeID);
  // A short id and the placeholder stand for themselves.
  id.setValue(QString("0x1234"));
  text->setSelection(2, 2);
  EXPECT_EQ(text->selectedValue(), "12");
  id.setValue(std::nullopt);
  text->setSelection(0, 3);
  EXPECT_EQ(text->selectedValue(), "Gen");
}

TEST_F(CopyableIDTest, CopiedEndsAfterItsTimeCountedFromTheFirstPress) {
  constexpr auto kFor = 600ms;
  CopyableID id(pasteboard, "Generating…", kFor);
  id.setValue(QString("0x1234"));
  id.copyButton()->click();
  ASSERT_TRUE(id.isCopied());
  // The predicate never holds, so this only runs the event loop for 450ms.
  apptest::waitFor([] { return false; }, 450ms);
  ASSERT_TRUE(id.isCopied());
  // A second press copies again but does not push the end back.
  id.copyButton()->click();
  EXPECT_EQ(pasteboard.writes(), 2);
  QElapsedTimer sinceSecond;
  sinceSecond.start();
  ASSERT_TRUE(apptest::waitFor([&] { return !id.isCopied(); }, 5s));
  // Counted from the first press at 600ms, "Copied" ends about 150ms after the second press, well
  // under another 600ms.
  EXPECT_LT(sinceSecond.elapsed(), kFor.count());
  EXPECT_EQ(id.copyButton()->text(), "Copy");
}

TEST_F(CopyableIDTest, AccessibleNameCarriesTheRowLabelAndTheShownValue) {
  // Allocated with new because the Field takes ownership and deletes it with the row.
  auto* id = new CopyableID(pasteboard, "Generating…");
  Field row("Node ID", 130, id);
  EXPECT_EQ(id->textLabel()->accessibleName(), "Node ID: Generating…");
  id->setValue(QString(apptest::kNodeID));
  EXPECT_EQ(id->textLabel()->accessibleName(), "Node ID: 0x885a…7846");
  // The button reads "Copy" like every other; a screen reader hears what it copies.
  EXPECT_EQ(id->copyButton()->text(), "Copy");
  EXPECT_EQ(id->copyButton()->accessibleName(), "Copy Node ID");
  id->copyButton()->click();
  EXPECT_EQ(id->copyButton()->text(), "Copied");
  EXPECT_EQ(id->copyButton()->accessibleName(), "Copied Node ID");
  // Renaming the row updates the button's accessible name even while it reads "Copied".
  row.setLabel("Velmo ID");
  EXPECT_EQ(id->copyButton()->accessibleName(), "Copied Velmo ID");
}

}  // namespace
}  // namespace vk
