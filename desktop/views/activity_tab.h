// The Activity tab: the node's recent events in the app's wording, newest first, a button
// that opens the node's log, and, folded away, the node's own event lines as it wrote them.
// Built once; each model change writes the newest events (as many as the daemon keeps) into
// the rows already there, by position, so a refresh keeps the scroll position, a selection's
// row and the section's open state; rows beyond a shorter list are deleted. GUI thread only.
#ifndef DESKTOP_VIEWS_ACTIVITY_TAB_H_
#define DESKTOP_VIEWS_ACTIVITY_TAB_H_

#include <QString>
#include <vector>

#include "desktop/views/components/page.h"

class QPushButton;
class QVBoxLayout;

namespace vk {

class Advanced;
class AppModel;
class Card;
class Note;
class OpenFailureNote;
class Pasteboard;
class SelectableText;
class TextLabel;

class ActivityTab : public Page {
  Q_OBJECT

 public:
  // One line of the Activity card: the time of day and the app's text.
  struct Row {
    QWidget* widget;
    TextLabel* clock;
    TextLabel* text;
  };
  // One line of the raw log: the local date and time, the kind and the node's message.
  struct RawRow {
    QWidget* widget;
    TextLabel* time;
    TextLabel* kind;
    SelectableText* message;
  };

  // Both outlive the tab.
  ActivityTab(AppModel& model, Pasteboard& pasteboard, QWidget* parent = nullptr);

  // Reads the model again (each `changed` does this).
  void refresh();

  Card* activityCard() const { return m_card; }
  Note* emptyNote() const { return m_emptyNote; }
  // The rows that show an event now, top to bottom.
  std::vector<Row> rows() const;
  std::vector<RawRow> rawRows() const;
  QPushButton* openLogButton() const { return m_openLog; }
  OpenFailureNote* openFailure() const { return m_openFailure; }
  Advanced* rawLog() const { return m_rawLog; }

 private:
  Row addRow();
  RawRow addRawRow();

  AppModel& m_model;
  Pasteboard& m_pasteboard;
  Card* m_card;
  Note* m_emptyNote;
  QVBoxLayout* m_rowList;
  std::vector<Row> m_rows;
  std::size_t m_shown = 0;
  QPushButton* m_openLog;
  OpenFailureNote* m_openFailure;
  Advanced* m_rawLog;
  QVBoxLayout* m_rawList;
  std::vector<RawRow> m_rawRows;
  std::size_t m_rawShown = 0;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_ACTIVITY_TAB_H_
