// The Node tab: who this computer is on the network (its Node ID and where its key lives),
// what the node program is doing, and, folded away, the process, software and file details
// needed when something goes wrong, as the model's Node panel words them. Built once; every
// model change updates its texts.
// Changes nothing but through the model's two file actions. GUI thread only.
#ifndef DESKTOP_VIEWS_NODE_TAB_H_
#define DESKTOP_VIEWS_NODE_TAB_H_

#include <QString>

#include "desktop/views/components/page.h"

class QPushButton;

namespace vk {

class Advanced;
class AppModel;
class CopyableID;
class FieldText;
class OpenFailureNote;
class Pasteboard;
class StatusLine;

class NodeTab : public Page {
  Q_OBJECT

 public:
  // Both outlive the tab.
  NodeTab(AppModel& model, Pasteboard& pasteboard, QWidget* parent = nullptr);

  // Reads the model again (each `changed` does this).
  void refresh();

  CopyableID* nodeID() const { return m_nodeID; }
  StatusLine* state() const { return m_state; }
  Advanced* diagnostics() const { return m_advanced; }
  QPushButton* openLogButton() const { return m_openLog; }
  QPushButton* showFolderButton() const { return m_showFolder; }
  OpenFailureNote* openFailure() const { return m_openFailure; }
  // The value of the row with this label, or null.
  FieldText* value(const QString& label) const;

 private:
  AppModel& m_model;
  CopyableID* m_nodeID;
  StatusLine* m_state;
  FieldText* m_software;
  FieldText* m_started;
  Advanced* m_advanced;
  FieldText* m_fullNodeID;
  FieldText* m_process;
  FieldText* m_softwareLine;
  FieldText* m_dataDirectory;
  FieldText* m_identityCreated;
  FieldText* m_statusUpdated;
  FieldText* m_legacy;
  QPushButton* m_openLog;
  QPushButton* m_showFolder;
  OpenFailureNote* m_openFailure;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_NODE_TAB_H_
