/*
 * Builds the Settings page from several cards and a collapsible diagnostics section, and keeps a
 * pointer to each widget whose content comes from the model. The constructor creates every widget
 * once, hooks refresh to model changes and then runs it, so the first paint already shows model
 * values. The card builders only create widgets and wire buttons either to model calls or to the
 * app's shared restart action. refresh reads every model value again and overwrites those widgets,
 * so it can run any number of times in any state. value lets callers find a row by its label text.
 */
#include "desktop/views/settings_tab.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSignalBlocker>

#include "desktop/core/platform_words.h"
#include "desktop/core/signing_status.h"
#include "desktop/model/app_model.h"
#include "desktop/views/app_actions.h"
#include "desktop/views/components/advanced.h"
#include "desktop/views/components/card.h"
#include "desktop/views/components/field.h"
#include "desktop/views/components/notes.h"
#include "desktop/views/components/open_failure_note.h"
#include "desktop/views/components/spinner.h"
#include "desktop/views/components/stacks.h"
#include "desktop/views/components/text_lines.h"
#include "desktop/views/components/view_text.h"
#include "desktop/views/refresh_gate.h"

namespace vk {
namespace {

// The label-column width passed to every Field on this tab, whether it sits in a card or in the
// diagnostics section.
constexpr int kLabelWidth = 130;

// Returns `value` unchanged, so the caller can add the row and keep the pointer for refresh in a
// single expression.
FieldText* addField(Card* card, const QString& label, FieldText* value) {
  card->addWidget(new Field(label, kLabelWidth, value));
  return value;
}

}  // namespace

SettingsTab::SettingsTab(AppModel& model, Pasteboard& pasteboard, AppActions& actions,
                         QWidget* parent)
    : Page(parent), m_model(model), m_pasteboard(pasteboard), m_actions(actions) {
  // The order of these calls is the order of the cards on the page. Network is built inline
  // because it holds one row.
  addWidget(makeStartup());
  auto* network = new Card(QStringLiteral("Network"), Symbol::network);
  // Empty until refresh fills it. The second argument picks monospace: the test expects false rows
  // to be proportional and true rows to be mono.
  m_environment = addField(network, QStringLiteral("Environment"), new FieldText({}, false));
  addWidget(network);
  addWidget(makeUpdates());
  addWidget(makeSecurity());
  addWidget(makeData());
  addWidget(makeDiagnostics());

  // Runs only after every card and the diagnostics section are added, so every Field already
  // exists when the column is shared.
  shareLabelColumn();
  followModel(m_model, *this, [this] { refresh(); });
  // The first refresh comes after the subscription, so no model change between the two can be
  // missed.
  refresh();
}

Card* SettingsTab::makeStartup() {
  auto* startup = new Card(QStringLiteral("Startup"), Symbol::power);
  m_launchAtLogin = new QCheckBox(QStringLiteral("Start Velmo Korvex at login"));
  // The accessible name is copied from the visible text; the tests require every button to carry a
  // non-empty accessible name.
  m_launchAtLogin->setAccessibleName(m_launchAtLogin->text());
  startup->addWidget(m_launchAtLogin);
  // Starts empty; refresh shows it only while the model reports a login item message.
  m_loginItemMessage = new Attention(QString());
  startup->addWidget(m_loginItemMessage);

  auto* restartRow = new QWidget;
  QHBoxLayout* restartLine = row(restartRow, 8);
  m_restart = pushButton(QStringLiteral("Restart node"), restartRow);
  m_busy = new ProgressRow(TextStyle::caption, 6, restartRow);
  restartLine->addWidget(m_restart, 0, Qt::AlignVCenter);
  // Room enough that the busy text stays on its line.
  restartLine->addWidget(m_busy, 1, Qt::AlignVCenter);
  restartLine->addStretch(1);
  startup->addWidget(restartRow);

  // The box first asks the model for the change, then shows the model's actual state. A refused
  // change therefore flips the box back, and the signal blocker in showLaunchAtLogin keeps that
  // revert from emitting toggled and sending the opposite change.
  connect(m_launchAtLogin, &QCheckBox::toggled, this, [this](bool on) {
    m_model.setLaunchAtLogin(on);
    showLaunchAtLogin();
  });
  QAction* restart = m_actions.restartNode();
  // The button triggers the app's shared action, so the menu and this tab run the same restart.
  connect(m_restart, &QPushButton::clicked, restart, &QAction::trigger);
  // The button's enabled state combines the action's state with the model's busy flag. An action
  // change alone emits no model change, so it needs its own refresh.
  connect(restart, &QAction::enabledChanged, this, [this] { refresh(); });
  return startup;
}

Card* SettingsTab::makeUpdates() {
  m_updates = new Card(QStringLiteral("Updates"), Symbol::arrowDownCircle);
  // The tier is read once, here. refresh never rewrites the channel or updates rows, so they
  // depend on the tier alone and never on the preset or the status.
  const bool product = m_model.tier() == ReleaseTier::product;
  m_installedVersion =
      addField(m_updates, QStringLiteral("Installed version"), new FieldText({}, false));
  addField(m_updates, QStringLiteral("Update channel"),
           new FieldText(product ? QStringLiteral("Velmo Korvex release")
                                 : QStringLiteral("Developer Preview"),
                         false));
  addField(m_updates, QStringLiteral("Updates"),
           new FieldText(product ? words("Manual — install the newer Velmo Korvex {disk image}")
                                 : QStringLiteral("Manual in Developer Preview"),
                         false));
  m_updates->addWidget(new Note(
      words("To update, quit Velmo Korvex, replace the app with the newer one and open it. "
            "{This Mac's} node identity, its state and its Velmo ID binding are kept.")));
  return m_updates;
}

Card* SettingsTab::makeSecurity() {
  auto* security = new Card(QStringLiteral("Security"), Symbol::lockShield);
  addField(security, QStringLiteral("Node identity"),
           new FieldText(words("Stored locally on {this Mac}"), false));
  // A TextLines rather than a FieldText, because the signing status can span several lines. value
  // therefore returns null for the Application label.
  m_application = new TextLines;
  security->addWidget(new Field(QStringLiteral("Application"), kLabelWidth, m_application));
  return security;
}

Card* SettingsTab::makeData() {
  auto* data = new Card(QStringLiteral("Data"), Symbol::folder);
  data->addWidget(
      new Note(words("This node keeps everything in its folder on {this Mac}. Removing the app "
                     "keeps it; deleting that folder deletes this node's identity for good.")));
  auto* buttons = new QWidget;
  QHBoxLayout* buttonLine = row(buttons, 8);
  m_showFolder = pushButton(QStringLiteral("Show node folder"), buttons);
  m_openLog = pushButton(QStringLiteral("Open node log"), buttons);
  buttonLine->addWidget(m_showFolder);
  buttonLine->addWidget(m_openLog);
  buttonLine->addStretch(1);
  data->addWidget(buttons);
  // The note reports failures for both the node folder and the log. The buttons below only ask the
  // model, which records any failure; refresh then passes it to the note.
  m_openFailure = new OpenFailureNote(m_pasteboard,
                                      {OpenFailure::Target::nodeFolder, OpenFailure::Target::log});
  data->addWidget(m_openFailure);
  connect(m_showFolder, &QPushButton::clicked, this, [this] { m_model.revealNodeFolder(); });
  connect(m_openLog, &QPushButton::clicked, this, [this] { m_model.openLog(); });
  return data;
}

Advanced* SettingsTab::makeDiagnostics() {
  m_advanced = new Advanced(QStringLiteral("Advanced / Diagnostics"));
  // Works like addField, but puts the row in the collapsible section instead of a card.
  auto diagnostic = [this](const QString& label, FieldText* value) {
    m_advanced->addWidget(new Field(label, kLabelWidth, value));
    return value;
  };
  m_buildCommit = diagnostic(QStringLiteral("Build commit"), new FieldText({}, true));
  // Fixed at build time from the compiled-in platform, so refresh never touches it.
  diagnostic(QStringLiteral("Architecture"), new FieldText(qs(std::string(kBuildPlatform)), true));
  m_control = diagnostic(QStringLiteral("Control plane"), new FieldText({}, true));
  m_dataPath = diagnostic(QStringLiteral("Data path"), new FieldText({}, false));
  m_runtimeVersion = diagnostic(QStringLiteral("Runtime version"), new FieldText({}, false));
  m_networkPreset = diagnostic(QStringLiteral("Network preset"), new FieldText({}, false));
  return m_advanced;
}

void SettingsTab::showEvent(QShowEvent* event) {
  Page::showEvent(event);
  // The check is requested only when the tab is shown, so no assessment starts while the tab stays
  // hidden. Its result comes back later as a model change, and refresh then puts it into the
  // Application lines.
  m_model.checkGatekeeper();
}

void SettingsTab::showLaunchAtLogin() {
  const QSignalBlocker quiet(m_launchAtLogin);
  m_launchAtLogin->setChecked(m_model.launchAtLogin());
}

void SettingsTab::refresh() {
  m_openFailure->setFailure(m_model.openFailure());
  // Called on every refresh as well, so any model change also corrects the box.
  showLaunchAtLogin();
  const auto& loginMessage = m_model.loginItemMessage();
  m_loginItemMessage->setText(loginMessage ? qs(*loginMessage) : QString());
  // The message is hidden when the model has none, instead of showing as an empty label.
  m_loginItemMessage->setVisible(loginMessage.has_value());
  const auto& busy = m_model.busy();
  // Unlike the menus' entry, the button also waits while the model is busy.
  m_restart->setEnabled(m_actions.restartNode()->isEnabled() && !busy);
  m_busy->setText(busy ? qs(*busy) : QString());
  m_busy->setVisible(busy.has_value());

  m_environment->setValue(qs(m_model.environmentName()));
  // Falls back to "dev" when the key is missing; the test also expects "dev" when the key holds a
  // number.
  m_installedVersion->setValue(qs(m_model.info("CFBundleShortVersionString").value_or("dev")));
  QStringList lines;
  for (const std::string& line : SigningStatus::lines(
           m_model.info("VelmoSigning").value_or("unknown"), m_model.gatekeeper())) {
    lines << qs(line);
  }
  m_application->setLines(lines);

  const auto& preset = m_model.preset();
  const auto& status = m_model.cardStatus();
  m_buildCommit->setValue(qs(m_model.info("VelmoBuildCommit").value_or("unknown")));
  // Preset first, then status, else a dash. When both a preset and a status exist, the preset's
  // control plane wins.
  m_control->setValue(preset ? qs(preset->control) : status ? qs(status->network.control) : kDash);
  m_dataPath->setValue(qs(m_model.paths().displayPath()));
  m_runtimeVersion->setValue(qs(m_model.nodeBinaryVersion()));
  // Shown as name and environment, e.g. name "Main" with env "production" gives "Main
  // (production)".
  m_networkPreset->setValue(preset ? qs(preset->name) + QStringLiteral(" (") + qs(preset->env) +
                                         QLatin1Char(')')
                                   : kDash);
}

FieldText* SettingsTab::value(const QString& label) const {
  // Walks every Field descendant and returns the first one whose label matches. The result is null
  // when no label matches or when the row's value is not a FieldText.
  for (Field* field : findChildren<Field*>()) {
    if (field->label() == label) return qobject_cast<FieldText*>(field->value());
  }
  return nullptr;
}

}  // namespace vk
