/*
 * Builds the tab's widgets once in the constructor, then `refresh` fills two row lists from the
 * model: the activity items go into `m_rows`, and the raw events, reversed, go into `m_rawRows`.
 * Each list reuses its existing rows by position. `addRow`/`addRawRow` create rows only past the
 * end, and `dropFrom` deletes the surplus. `m_shown` and `m_rawShown` count the current rows, and
 * `rows()`/`rawRows()` return that prefix. `followModel` ties `refresh` to model changes, and the
 * constructor calls it once so the first state shows at once.
 */
#include "desktop/views/activity_tab.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "desktop/core/activity_item.h"
#include "desktop/core/local_time.h"
#include "desktop/model/app_model.h"
#include "desktop/views/components/advanced.h"
#include "desktop/views/components/card.h"
#include "desktop/views/components/colors.h"
#include "desktop/views/components/notes.h"
#include "desktop/views/components/open_failure_note.h"
#include "desktop/views/components/selectable_text.h"
#include "desktop/views/components/stacks.h"
#include "desktop/views/components/text_label.h"
#include "desktop/views/components/typography.h"
#include "desktop/views/components/view_text.h"
#include "desktop/views/last_known.h"
#include "desktop/views/refresh_gate.h"

namespace vk {
namespace {

// Design widths in pixels. The clock's width is only a floor, raised in `addRow` when "00:00" is
// wider in the current font. The time and kind widths go through `designPixels` with the body
// font.
constexpr int kClockWidth = 44;
constexpr int kTimeWidth = 150;
constexpr int kKindWidth = 80;

// Rows from the first that shows nothing on go, and their memory with them.
template <typename Row>
void dropFrom(std::vector<Row>& rows, std::size_t shown) {
  // Example: with 50 rows and `shown` 2, the widgets of rows 2 to 49 are deleted and the vector
  // shrinks to 2. Only live widgets stay behind in the vector.
  for (std::size_t i = shown; i < rows.size(); ++i) delete rows[i].widget;
  if (shown < rows.size())
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(shown), rows.end());
}

template <typename Row>
std::vector<Row> firstRows(const std::vector<Row>& rows, std::size_t shown) {
  // Clamped with `min`, so a count above the size still yields a valid range.
  return {rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(std::min(shown, rows.size()))};
}

}  // namespace

ActivityTab::ActivityTab(AppModel& model, Pasteboard& pasteboard, QWidget* parent)
    : Page(parent), m_model(model), m_pasteboard(pasteboard) {
  m_card = new Card(QStringLiteral("Activity"), Symbol::listBulletRectangle);
  m_emptyNote =
      new Note(QStringLiteral("No activity yet. Events appear here once the node is running."));
  m_card->addWidget(m_emptyNote);
  // The rows sit in a box of their own, so `refresh` can hide every row at once while the empty
  // note shows.
  auto* rowBox = new QWidget;
  // The card's own spacing between its rows.
  m_rowList = column(rowBox, 10);
  m_card->addWidget(rowBox);
  addWidget(m_card);

  auto* buttons = new QWidget;
  auto* buttonRow = new QHBoxLayout(buttons);
  buttonRow->setContentsMargins(0, 0, 0, 0);
  m_openLog = new QPushButton(QStringLiteral("Open node log"), buttons);
  m_openLog->setAccessibleName(m_openLog->text());
  buttonRow->addWidget(m_openLog);
  buttonRow->addStretch(1);
  addWidget(buttons);
  // Shows a failure of the log-opening request; `refresh` feeds it `m_model.openFailure()` each
  // time.
  m_openFailure = new OpenFailureNote(pasteboard, {OpenFailure::Target::log});
  addWidget(m_openFailure);

  m_rawLog = new Advanced(QStringLiteral("Diagnostics / raw log"));
  auto* rawBox = new QWidget;
  m_rawList = column(rawBox, 8);
  m_rawLog->addWidget(rawBox);
  addWidget(m_rawLog);

  connect(m_openLog, &QPushButton::clicked, this, [this] { m_model.openLog(); });
  // The first `refresh` runs here, so the note or the rows match the model before any change
  // arrives.
  followModel(m_model, *this, [this] { refresh(); });
  refresh();
}

// Builds one line, appends it to both the layout and `m_rows`, and returns a copy of its pointers.
// The copy stays valid even if a later `push_back` moves the vector.
ActivityTab::Row ActivityTab::addRow() {
  auto* widget = new QWidget;
  auto* line = new QHBoxLayout(widget);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(12);
  auto* clock = new TextLabel(TextLabel::Layout::wrap, widget);
  clock->setFont(digitsFont(TextStyle::callout));
  followForeground(clock, secondaryLabelColor);
  // The frame of the design, or the time itself where the desktop's font is larger.
  clock->setFixedWidth(
      std::max(kClockWidth, clock->fontMetrics().horizontalAdvance(QStringLiteral("00:00")) + 2));
  auto* text = new TextLabel(TextLabel::Layout::wrap, widget);
  text->setFont(textFont(TextStyle::body));
  // The time stands on the text's first baseline.
  const int drop = std::max(0, text->fontMetrics().ascent() - clock->fontMetrics().ascent());
  clock->setContentsMargins(0, drop, 0, 0);
  line->addWidget(clock, 0, Qt::AlignTop);
  line->addWidget(text, 1, Qt::AlignTop);
  m_rowList->addWidget(widget);
  m_rows.push_back({widget, clock, text});
  return m_rows.back();
}

ActivityTab::RawRow ActivityTab::addRawRow() {
  auto* widget = new QWidget;
  auto* line = new QHBoxLayout(widget);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(10);
  auto* time = new TextLabel(TextLabel::Layout::wrap, widget);
  time->setFont(digitsFont(TextStyle::caption));
  followForeground(time, secondaryLabelColor);
  time->setFixedWidth(designPixels(kTimeWidth, textFont(TextStyle::body)));
  // A kind the app does not know may be long: one line, shortened in the middle.
  auto* kind = new TextLabel(TextLabel::Layout::elidedLine, widget);
  kind->setFont(textFont(TextStyle::caption, QFont::DemiBold));
  kind->setFixedWidth(designPixels(kKindWidth, textFont(TextStyle::body)));
  // Selectable, so the node's message can be copied through the pasteboard.
  auto* message = new SelectableText(m_pasteboard, QString(), widget);
  message->setFont(textFont(TextStyle::caption));
  line->addWidget(time, 0, Qt::AlignTop);
  line->addWidget(kind, 0, Qt::AlignTop);
  line->addWidget(message, 1, Qt::AlignTop);
  m_rawList->addWidget(widget);
  m_rawRows.push_back({widget, time, kind, message});
  return m_rawRows.back();
}

void ActivityTab::refresh() {
  m_openFailure->setFailure(m_model.openFailure());
  showLastKnown({m_card}, m_model.showsLastKnown());
  // Read before the activity items; this list feeds the raw log below.
  const std::vector<NodeStatus::Event> events = m_model.newestEvents();

  // Two equal events in one second share their id, so rows are kept apart by position.
  const std::vector<ActivityItem> items = m_model.activity();
  m_emptyNote->setVisible(items.empty());
  // Exactly one of the note and the row box is visible.
  m_rowList->parentWidget()->setVisible(!items.empty());
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Index `i` either names an existing row or equals `m_rows.size()`, so `addRow` appends
    // exactly at position `i`.
    const Row row = i < m_rows.size() ? m_rows[i] : addRow();
    const QString clock = qs(items[i].clock());
    row.clock->setValue(clock);
    row.text->setValue(qs(items[i].text));
    // The clock becomes the text's accessible label; the tests expect a name such as "clock: Node
    // stopped".
    row.text->setAccessibleLabel(clock);
    row.widget->show();
  }
  // After `dropFrom`, `m_rows.size()` equals `m_shown`.
  m_shown = items.size();
  dropFrom(m_rows, m_shown);

  // Newest first, as the timeline.
  for (std::size_t i = 0; i < events.size(); ++i) {
    // The events come oldest first: with 3 events, `i` = 0 reads `events[2]`.
    const NodeStatus::Event& event = events[events.size() - 1 - i];
    const RawRow row = i < m_rawRows.size() ? m_rawRows[i] : addRawRow();
    const QString time = qs(localTime(event.at, m_model.times()));
    const QString kind = qs(event.kind);
    row.time->setValue(time);
    row.kind->setValue(kind);
    row.message->setValue(qs(event.message));
    // The accessible name comes out as "time · kind: message".
    row.message->setAccessibleLabel(time + QStringLiteral(" · ") + kind);
    row.widget->show();
  }
  m_rawShown = events.size();
  // Same as the activity rows: the raw rows are trimmed to `m_rawShown`.
  dropFrom(m_rawRows, m_rawShown);
}

std::vector<ActivityTab::Row> ActivityTab::rows() const { return firstRows(m_rows, m_shown); }

std::vector<ActivityTab::RawRow> ActivityTab::rawRows() const {
  return firstRows(m_rawRows, m_rawShown);
}

}  // namespace vk
