// The Network tab: the state of the signed relay directory the node follows, the relay
// nodes it lists with the result of the node's own check of each, and directory
// diagnostics. Built once; each model change writes the peers into the rows already there,
// by position, so a row's "Copied" and the section's open state survive the refreshes.
// No actions. GUI thread only.
#ifndef DESKTOP_VIEWS_NETWORK_TAB_H_
#define DESKTOP_VIEWS_NETWORK_TAB_H_

#include <QString>
#include <QWidget>
#include <vector>

#include "desktop/views/page.h"

class QVBoxLayout;

namespace vk {

class Advanced;
class AppModel;
class CopyableID;
class Field;
class FieldList;
class FieldText;
class Note;
class Pasteboard;
class Pill;
class SelectableText;
class StatusLine;
class TextLabel;

// The 8-point dot of a network member: green when the node verified it fully, else orange.
class MemberDot : public QWidget {
  Q_OBJECT

 public:
  explicit MemberDot(QWidget* parent = nullptr);
  void setVerified(bool verified);
  bool isVerified() const { return m_verified; }
  QColor color() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool m_verified = false;
};

class NetworkTab : public Page {
  Q_OBJECT

 public:
  // One member of the Network members card.
  struct MemberRow {
    QWidget* widget;
    MemberDot* dot;
    CopyableID* nodeID;
    TextLabel* kind;
    Pill* pill;
  };

  // Both outlive the tab.
  NetworkTab(AppModel& model, Pasteboard& pasteboard, QWidget* parent = nullptr);

  // Reads the model again (each `changed` does this).
  void refresh();

  StatusLine* state() const { return m_state; }
  // The Network card's value of the row with this label, or null.
  QWidget* value(const QString& label) const;
  Note* membersNote() const { return m_membersNote; }
  // The rows that show a member now, top to bottom (the pool may hold more, hidden).
  std::vector<MemberRow> memberRows() const;
  Advanced* diagnostics() const { return m_advanced; }
  Note* noStatusNote() const { return m_noStatus; }
  // The diagnostics rows shown now, top to bottom, the peers' last.
  std::vector<Field*> diagnosticFields() const;

 private:
  MemberRow addMemberRow();

  AppModel& m_model;
  Pasteboard& m_pasteboard;
  QWidget* m_networkCard;
  SelectableText* m_name;
  StatusLine* m_state;
  FieldText* m_directory;
  FieldText* m_lastChecked;
  FieldText* m_members;
  FieldText* m_thisNode;
  FieldText* m_manualApproval;

  Note* m_membersNote;
  QVBoxLayout* m_memberList;
  std::vector<MemberRow> m_memberRows;
  std::size_t m_membersShown = 0;

  Advanced* m_advanced;
  Note* m_noStatus;
  QWidget* m_statusFields;
  Field* m_controlField;
  FieldText* m_control;
  Field* m_generationField;
  FieldText* m_generation;
  Field* m_listedField;
  FieldText* m_listed;
  Field* m_lastErrorField;
  SelectableText* m_lastError;
  FieldList* m_peerLines;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_NETWORK_TAB_H_
