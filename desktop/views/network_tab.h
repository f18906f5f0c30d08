// The Network tab: the state of the signed relay directory the node follows, the relay
// nodes it lists with the result of the node's own check of each, and directory
// diagnostics. Built once; the members and their checks are the app model's peer rows, which
// each refresh compares with the peers it brings, so a poll costs what changed however many
// members the network lists, and a row's "Copied" and the section's open state survive the
// refreshes. No actions. GUI thread only.
#ifndef DESKTOP_VIEWS_NETWORK_TAB_H_
#define DESKTOP_VIEWS_NETWORK_TAB_H_

#include <QString>
#include <QWidget>
#include <vector>

#include "desktop/views/components/page.h"

class QVBoxLayout;

namespace vk {

class Advanced;
class AppModel;
class Card;
class Field;
class FieldText;
class LineList;
class PeerList;
class Note;
class Pasteboard;
class PeerRows;
class SelectableText;
class StatusLine;

class NetworkTab : public Page {
  Q_OBJECT

 public:
  // Both outlive the tab.
  NetworkTab(AppModel& model, Pasteboard& pasteboard, QWidget* parent = nullptr);

  // Reads the model again (each `changed` does this).
  void refresh();

  StatusLine* state() const { return m_state; }
  // The Network card's value of the row with this label, or null.
  QWidget* value(const QString& label) const;
  Card* networkCard() const { return m_networkCard; }
  Card* membersCard() const { return m_membersCard; }
  Note* membersNote() const { return m_membersNote; }
  // The members, one row each in the status's order (the app model's, shown by both lists).
  PeerRows* peers() const { return m_peers; }
  PeerList* peerList() const { return m_peerList; }
  Advanced* diagnostics() const { return m_advanced; }
  Note* noStatusNote() const { return m_noStatus; }
  // The directory's diagnostics rows shown now, top to bottom.
  std::vector<Field*> diagnosticFields() const;
  // The peers' diagnostics lines, below those rows.
  LineList* peerLines() const { return m_peerLines; }

 private:
  AppModel& m_model;
  Pasteboard& m_pasteboard;
  Card* m_networkCard;
  Card* m_membersCard;
  SelectableText* m_name;
  StatusLine* m_state;
  FieldText* m_directory;
  FieldText* m_lastChecked;
  FieldText* m_members;
  FieldText* m_thisNode;
  FieldText* m_manualApproval;

  Note* m_membersNote;
  PeerRows* m_peers;
  PeerList* m_peerList;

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
  LineList* m_peerLines;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_NETWORK_TAB_H_
