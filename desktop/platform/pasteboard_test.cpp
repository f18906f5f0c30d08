/*
 * Checks both pasteboards through their asynchronous read. The system form writes through Qt's
 * clipboard and reads back what it wrote, so it needs a QGuiApplication and a running event loop.
 * The memory form shows that held reads queue up and share one answer. readOnce starts a read,
 * confirms nothing answered inside the call, then spins the loop until an answer comes.
 */
#include "desktop/platform/pasteboard.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <optional>

#include "desktop/testing/wait_until.h"

namespace vk {
namespace {

// The answer to one read, once the event loop has given it.
std::optional<ClipboardText> readOnce(Pasteboard& pasteboard) {
  std::optional<ClipboardText> answer;
  int answers = 0;
  pasteboard.readText([&](ClipboardText read) {
    answer = std::move(read);
    ++answers;
  });
  // The answer must come from the event loop, never inside readText.
  EXPECT_FALSE(answer) << "answered inside the call";
  waitUntil([&] { return answer.has_value(); });
  // One more turn of the loop lets a stray second delivery show before the count is checked.
  QCoreApplication::processEvents();
  EXPECT_LE(answers, 1);
  return answer;
}

TEST(SystemPasteboard, WritesPlainTextAndDropsWhatTheClipboardHeldBefore) {
  auto* before = new QMimeData;
  before->setHtml("<b>old</b>");
  before->setText("old");
  // HTML beside the text shows that setText drops every other format, not only the old text.
  QGuiApplication::clipboard()->setMimeData(before);

  SystemPasteboard pasteboard;
  const std::string id = "0x885adf9e89055fd37a956ba3d08d266e4f4306fb0613fbd1f2dbd46938d17846";
  pasteboard.setText(id);
  EXPECT_EQ(readOnce(pasteboard), (ClipboardText{ClipboardText::Outcome::text, id}));
  const QMimeData* now = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(now, nullptr);
  EXPECT_FALSE(now->hasHtml());
  EXPECT_EQ(now->text().toStdString(), id);
}

TEST(SystemPasteboard, KeepsTextOutsideAscii) {
  SystemPasteboard pasteboard;
  pasteboard.setText("Velmo · Korvex — …");
  EXPECT_EQ(readOnce(pasteboard),
            (ClipboardText{ClipboardText::Outcome::text, "Velmo · Korvex — …"}));
}

TEST(SystemPasteboard, AnEmptyOrOverlongClipboardHoldsNoText) {
  SystemPasteboard pasteboard;
  // kMaxText + 1 bytes is one past the limit, so it reads as none, just as the empty text does.
  for (const std::string& text : {std::string(), std::string(Pasteboard::kMaxText + 1, 't')}) {
    pasteboard.setText(text);
    EXPECT_EQ(readOnce(pasteboard), (ClipboardText{ClipboardText::Outcome::none, ""}));
  }
}

// Reads asked for while one is under way share its one answer.
TEST(MemoryPasteboard, AHeldReadAnswersEveryoneWaitingOnce) {
  MemoryPasteboard pasteboard;
  pasteboard.setText("kept");
  pasteboard.hold();
  int first = 0;
  int second = 0;
  pasteboard.readText([&](const ClipboardText& read) {
    EXPECT_EQ(read.outcome, ClipboardText::Outcome::noAnswer);
    ++first;
  });
  pasteboard.readText([&](const ClipboardText&) { ++second; });
  // While held, this turn of the loop delivers nothing and both reads stay waiting.
  QCoreApplication::processEvents();
  EXPECT_TRUE(pasteboard.waiting());
  pasteboard.answer({ClipboardText::Outcome::noAnswer, ""});
  // answer only schedules the delivery on the loop, so no callback has run yet.
  EXPECT_EQ(first, 0) << "answered inside the call";
  QCoreApplication::processEvents();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  // answer ended the hold, so a new read gets the stored text again.
  EXPECT_EQ(readOnce(pasteboard), (ClipboardText{ClipboardText::Outcome::text, "kept"}));
}

}  // namespace
}  // namespace vk
