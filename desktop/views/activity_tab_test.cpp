/*
 * Each test builds a `ModelFixture` in a temporary folder, a memory pasteboard and an
 * `ActivityTab` on the fixture's model. It then pushes status documents through
 * `fixture.showStatus`, each carrying an "activity" array made by `event`, `withActivity` and
 * `manyEvents`. The tab refreshes on the model's change, and the tests read back through `rows()`,
 * `rawRows()` and the tab's accessors. `rowWidgets` and `rawWidgets` snapshot widget pointers, so
 * a test can check whether a refresh kept or replaced the rows.
 */
#include "desktop/views/activity_tab.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

#include "desktop/core/activity_item.h"
#include "desktop/core/local_time.h"
#include "desktop/platform/pasteboard.h"
#include "desktop/testing/app_font.h"
#include "desktop/testing/model_fixture.h"
#include "desktop/views/components/advanced.h"
#include "desktop/views/components/card.h"
#include "desktop/views/components/notes.h"
#include "desktop/views/components/selectable_text.h"
#include "desktop/views/components/text_label.h"
#include "desktop/views/components/typography.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

using apptest::ModelFixture;
using nlohmann::json;

// Markup characters that a rich-text label would read. The tests expect them shown as they are.
const QString kMarkup = QStringLiteral("<b>x</b> <img src=x> A&B");

json event(std::int64_t at, const std::string& kind, const std::string& message) {
  return {{"at", at}, {"kind", kind}, {"message", message}};
}

json withActivity(json events) {
  json document = apptest::runningStatus();
  document["activity"] = std::move(events);
  return document;
}

// `count` distinct events, a minute apart.
json manyEvents(int count) {
  json events = json::array();
  for (int i = 0; i < count; ++i) {
    events.push_back(event(1700000000 + 60 * i, "peer", "Verified 0xaa" + std::to_string(i)));
  }
  return events;
}

// The members are declared in order, so `tab` is destroyed first, before the model and the folder
// it reads.
class ActivityTabTest : public ::testing::Test {
 protected:
  std::vector<QWidget*> rowWidgets() const {
    std::vector<QWidget*> widgets;
    for (const auto& row : tab.rows()) widgets.push_back(row.widget);
    return widgets;
  }
  std::vector<QWidget*> rawWidgets() const {
    std::vector<QWidget*> widgets;
    for (const auto& row : tab.rawRows()) widgets.push_back(row.widget);
    return widgets;
  }

  testsupport::TempDir dir;
  ModelFixture fixture{dir.path(), {}};
  MemoryPasteboard pasteboard;
  ActivityTab tab{fixture.model(), pasteboard};
};

TEST_F(ActivityTabTest, WithoutEventsOnlyTheNote) {
  const QString note =
      QStringLiteral("No activity yet. Events appear here once the node is running.");
  // The note must show both before any status and with a running status that has no activity.
  for (const bool withStatus : {false, true}) {
    if (withStatus) fixture.showStatus(apptest::runningStatus());
    EXPECT_EQ(tab.emptyNote()->value(), note);
    EXPECT_FALSE(tab.emptyNote()->isHidden());
    EXPECT_TRUE(tab.rows().empty());
    EXPECT_TRUE(tab.rawRows().empty());
  }
  // The card shows its title in capitals, though it was built with "Activity".
  EXPECT_EQ(tab.activityCard()->titleLabel()->text(), "ACTIVITY");
  EXPECT_EQ(tab.rawLog()->toggle()->text(), "Diagnostics / raw log");
  EXPECT_FALSE(tab.rawLog()->isOpen());
}

TEST_F(ActivityTabTest, NewestFirstInTheAppsWordsAndAsWrittenInTheRawLog) {
  const std::string unknown = "Peer admission queue " + kMarkup.toStdString();
  // The input is oldest first; the rows must come out newest first.
  fixture.showStatus(withActivity(json::array({
      event(1700000000, "node", "Loaded this node's identity"),
      event(1700000065, "mystery", unknown),
      event(1700000130, "network", "Network connected: generation 7"),
  })));
  EXPECT_TRUE(tab.emptyNote()->isHidden());
  const auto rows = tab.rows();
  ASSERT_EQ(rows.size(), 3u);
  // The network event is reworded with the model's environment name instead of the node's
  // generation number.
  const std::string network = fixture.model().environmentName();
  EXPECT_EQ(rows[0].text->value().toStdString(), "Connected to " + network);
  EXPECT_EQ(rows[1].text->value().toStdString(), "Peer joining queue " + kMarkup.toStdString());
  EXPECT_EQ(rows[2].text->value(), "Node started");
  EXPECT_EQ(rows[0].clock->value().toStdString(), localClock(1700000130));
  EXPECT_EQ(rows[2].clock->value().toStdString(), localClock(1700000000));

  const auto raw = tab.rawRows();
  ASSERT_EQ(raw.size(), 3u);
  EXPECT_EQ(raw[0].message->value(), "Network connected: generation 7");
  EXPECT_EQ(raw[0].kind->value(), "network");
  EXPECT_EQ(raw[0].time->value().toStdString(), localTime(1700000130, fixture.model().times()));
  // The node's own words, unchanged: no rewording, markup not read.
  EXPECT_EQ(raw[1].message->value().toStdString(), unknown);
  EXPECT_EQ(raw[1].message->text().toStdString(), unknown);
  EXPECT_EQ(raw[1].kind->value(), "mystery");
  EXPECT_EQ(raw[2].message->value(), "Loaded this node's identity");
  // Every label in the tab is plain text, so `kMarkup` never renders as bold text or an image.
  for (const QLabel* label : tab.findChildren<QLabel*>()) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
  }
  EXPECT_TRUE(raw[1].message->textInteractionFlags() & Qt::TextSelectableByMouse);
}

TEST_F(ActivityTabTest, TwoEqualEventsInOneSecondAreTwoRows) {
  fixture.showStatus(withActivity(json::array({
      event(1700000000, "peer", "Verified 0xaaaa…bbbb"),
      event(1700000000, "peer", "Verified 0xaaaa…bbbb"),
  })));
  const auto rows = tab.rows();
  ASSERT_EQ(rows.size(), 2u);
  // Equal events still get two distinct widgets, because rows are kept apart by position.
  EXPECT_NE(rows[0].widget, rows[1].widget);
  for (const auto& row : rows) {
    EXPECT_EQ(row.text->value(), "Verified network member 0xaaaa…bbbb");
    EXPECT_TRUE(row.widget->isVisibleTo(&tab));
  }
  EXPECT_EQ(tab.rawRows().size(), 2u);
}

TEST_F(ActivityTabTest, RefreshesReuseTheRowsAsListsGrowAndShrink) {
  fixture.showStatus(withActivity(manyEvents(3)));
  const auto three = rowWidgets();
  const auto threeRaw = rawWidgets();
  ASSERT_EQ(three.size(), 3u);

  // More events than the daemon keeps: its 50 newest, newest first.
  fixture.showStatus(withActivity(manyEvents(60)));
  const auto fifty = rowWidgets();
  ASSERT_EQ(fifty.size(), 50u);
  // The three earlier widgets are reused in place, not rebuilt.
  EXPECT_TRUE(std::equal(three.begin(), three.end(), fifty.begin()));
  EXPECT_TRUE(std::equal(threeRaw.begin(), threeRaw.end(), rawWidgets().begin()));
  EXPECT_EQ(tab.rows()[0].text->value(), "Verified network member 0xaa59");
  EXPECT_EQ(tab.rows()[49].text->value(), "Verified network member 0xaa10");
  EXPECT_EQ(tab.rawRows().size(), 50u);
  // The child-widget count at 50 rows, for the checks below.
  const auto widgets = tab.findChildren<QWidget*>().size();

  // Rows beyond a shorter list go.
  std::vector<QPointer<QWidget>> beyond(fifty.begin() + 2, fifty.end());
  fixture.showStatus(withActivity(manyEvents(2)));
  const auto two = rowWidgets();
  ASSERT_EQ(two.size(), 2u);
  EXPECT_TRUE(std::equal(two.begin(), two.end(), fifty.begin()));
  // Of two events, the newest (0xaa1) is first, so the last raw row holds 0xaa0.
  EXPECT_EQ(tab.rows()[0].text->value(), "Verified network member 0xaa1");
  EXPECT_EQ(tab.rawRows()[1].message->value(), "Verified 0xaa0");
  for (const auto& row : beyond) EXPECT_TRUE(row.isNull());
  EXPECT_LT(tab.findChildren<QWidget*>().size(), widgets);

  fixture.showStatus(withActivity(manyEvents(60)));
  EXPECT_EQ(rowWidgets().size(), 50u);
  // Growing back to 50 returns to the same widget count, so shrinking and growing leave no widgets
  // behind.
  EXPECT_EQ(tab.findChildren<QWidget*>().size(), widgets);

  // Clearing the status empties the rows and brings the note back.
  fixture.clearStatus();
  EXPECT_TRUE(tab.rows().empty());
  EXPECT_FALSE(tab.emptyNote()->isHidden());
}

TEST_F(ActivityTabTest, ScrollPositionAndTheOpenLogSurviveRefreshes) {
  tab.resize(680, 400);
  tab.show();
  // The raw log is opened before any events, so the later checks show that refreshes keep it open.
  tab.rawLog()->toggle()->click();
  fixture.showStatus(withActivity(manyEvents(50)));
  QApplication::processEvents();
  QScrollBar* scroll = tab.verticalScrollBar();
  // The page must scroll past 600, or keeping that value would prove nothing.
  ASSERT_GT(scroll->maximum(), 600);
  scroll->setValue(600);
  for (int i = 0; i < 3; ++i) {
    fixture.showStatus(withActivity(manyEvents(50)));
    QApplication::processEvents();
  }
  EXPECT_EQ(scroll->value(), 600);
  EXPECT_TRUE(tab.rawLog()->isOpen());
  EXPECT_TRUE(tab.rawRows()[0].message->isVisible());
}

TEST_F(ActivityTabTest, LongUnbrokenTextsWrapInsideTheWindow) {
  const std::string run(200, 'a');
  // A 200-character run with no break, in both the kind and the message.
  fixture.showStatus(withActivity(json::array({event(1700000000, "mystery" + run, run)})));
  tab.resize(680, 600);
  tab.show();
  tab.rawLog()->setOpen(true);
  QApplication::processEvents();
  // The page's minimum width stays under 600, so the run does not widen the window.
  EXPECT_LT(tab.widget()->minimumSizeHint().width(), 600);
  EXPECT_LE(tab.widget()->width(), tab.viewport()->width());
  const auto raw = tab.rawRows();
  ASSERT_EQ(raw.size(), 1u);
  // The message wraps to more than two lines.
  EXPECT_GT(raw[0].message->height(), 2 * raw[0].message->fontMetrics().height());
  EXPECT_TRUE(raw[0].kind->isShortened());
  // The kind is shortened on screen while its value keeps the whole string.
  EXPECT_EQ(raw[0].kind->value().toStdString(), "mystery" + run);
}

TEST_F(ActivityTabTest, AccessibleNamesCarryTheValues) {
  fixture.showStatus(withActivity(json::array({event(1700000000, "node", "Stopped")})));
  const auto row = tab.rows().at(0);
  const QString clock = QString::fromStdString(localClock(1700000000));
  EXPECT_EQ(row.clock->accessibleName(), clock);
  EXPECT_EQ(row.text->accessibleName(), clock + ": Node stopped");
  const auto raw = tab.rawRows().at(0);
  const QString time = QString::fromStdString(localTime(1700000000, fixture.model().times()));
  EXPECT_EQ(raw.message->accessibleName(), time + " · node: Stopped");
  EXPECT_EQ(raw.kind->accessibleName(), "node");
  EXPECT_EQ(tab.openLogButton()->accessibleName(), "Open node log");
}

// Times stand in a column: in a face whose digits differ in width they still line up.
TEST(ActivityTabDigits, TimesHaveDigitsOfOneWidthInEveryFace) {
  // Each face gets its own folder, fixture and tab, so one face's state cannot reach the next.
  apptest::AppFont::forEachDigitFace([](const QString& family) {
    testsupport::TempDir dir;
    ModelFixture fixture{dir.path(), {}};
    MemoryPasteboard pasteboard;
    ActivityTab tab{fixture.model(), pasteboard};
    fixture.showStatus(withActivity(json::array({event(1700000000, "node", "Stopped")})));
    ASSERT_EQ(tab.rows().size(), 1u);
    ASSERT_EQ(tab.rawRows().size(), 1u);
    EXPECT_TRUE(hasEvenDigits(tab.rows()[0].clock->font())) << family.toStdString();
    EXPECT_TRUE(hasEvenDigits(tab.rawRows()[0].time->font())) << family.toStdString();
  });
}

TEST_F(ActivityTabTest, TheButtonAsksTheModelToOpenTheLog) {
  // The click reaches the fixture's workspace as one file request for the node's log path.
  tab.openLogButton()->click();
  const auto& requests = fixture.workspace().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].kind, FakeWorkspace::Request::Kind::file);
  EXPECT_EQ(requests[0].target, fixture.model().paths().nodeLog());
}

}  // namespace
}  // namespace vk
