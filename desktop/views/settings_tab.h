// The Settings tab: launch at login, restarting the node, the network the app is set up
// for, how updates work, how this copy is signed, where the node keeps its data, and build
// diagnostics. Showing it asks the model for the app's one code-signing assessment (the
// model runs it once per launch). Built once; every model change updates it in place. Only
// calls the model. GUI thread only.
#ifndef DESKTOP_VIEWS_SETTINGS_TAB_H_
#define DESKTOP_VIEWS_SETTINGS_TAB_H_

#include <QString>

#include "desktop/views/components/page.h"

class QCheckBox;
class QPushButton;

namespace vk {

class Advanced;
class AppActions;
class AppModel;
class Attention;
class Card;
class FieldText;
class OpenFailureNote;
class Pasteboard;
class ProgressRow;
class TextLines;

class SettingsTab : public Page {
  Q_OBJECT

 public:
  // The model, the pasteboard and the actions outlive the tab. "Restart node" is the app's
  // shared action, pressed through a button of the tab's own look.
  SettingsTab(AppModel& model, Pasteboard& pasteboard, AppActions& actions,
              QWidget* parent = nullptr);

  // Reads the model again (each `changed` does this).
  void refresh();

  QCheckBox* launchAtLoginToggle() const { return m_launchAtLogin; }
  Attention* loginItemMessage() const { return m_loginItemMessage; }
  QPushButton* restartButton() const { return m_restart; }
  ProgressRow* busyRow() const { return m_busy; }
  Card* updatesCard() const { return m_updates; }
  TextLines* applicationLines() const { return m_application; }
  QPushButton* showFolderButton() const { return m_showFolder; }
  QPushButton* openLogButton() const { return m_openLog; }
  OpenFailureNote* openFailure() const { return m_openFailure; }
  Advanced* diagnostics() const { return m_advanced; }
  // The text value of the row with this label, or null.
  FieldText* value(const QString& label) const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  Card* makeStartup();
  Card* makeUpdates();
  Card* makeSecurity();
  Card* makeData();
  Advanced* makeDiagnostics();
  // The toggle shows the login item's real state without announcing it as a change, so a
  // failed change is not sent again the other way.
  void showLaunchAtLogin();

  AppModel& m_model;
  Pasteboard& m_pasteboard;
  AppActions& m_actions;
  QCheckBox* m_launchAtLogin = nullptr;
  Attention* m_loginItemMessage = nullptr;
  QPushButton* m_restart = nullptr;
  ProgressRow* m_busy = nullptr;
  FieldText* m_environment = nullptr;
  Card* m_updates = nullptr;
  FieldText* m_installedVersion = nullptr;
  TextLines* m_application = nullptr;
  QPushButton* m_showFolder = nullptr;
  QPushButton* m_openLog = nullptr;
  OpenFailureNote* m_openFailure = nullptr;
  Advanced* m_advanced = nullptr;
  FieldText* m_buildCommit = nullptr;
  FieldText* m_control = nullptr;
  FieldText* m_dataPath = nullptr;
  FieldText* m_runtimeVersion = nullptr;
  FieldText* m_networkPreset = nullptr;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_SETTINGS_TAB_H_
