/*
 * Builds the Node tab once: an identity card of label and value rows, a note about the private
 * key, and a folded Advanced section with diagnostic rows, two buttons and a note for failed
 * opens. Each row's value widget is kept in a member, so refresh() rewrites texts in place instead
 * of rebuilding widgets. The constructor ties refresh() to model changes and calls it once, so the
 * tab is filled before any change arrives. The buttons only forward to the model's openLog() and
 * revealNodeFolder(). value() finds a row's text by its label.
 */
#include "desktop/views/node_tab.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "desktop/core/cards.h"
#include "desktop/core/platform_words.h"
#include "desktop/model/app_model.h"
#include "desktop/views/components/advanced.h"
#include "desktop/views/components/card.h"
#include "desktop/views/components/copyable_id.h"
#include "desktop/views/components/field.h"
#include "desktop/views/components/notes.h"
#include "desktop/views/components/open_failure_note.h"
#include "desktop/views/components/status_line.h"
#include "desktop/views/components/text_label.h"
#include "desktop/views/components/view_text.h"
#include "desktop/views/refresh_gate.h"

namespace vk {
namespace {

// Label column width given to every Field on this tab, both in the identity card and under
// Advanced.
constexpr int kLabelWidth = 130;

}  // namespace

NodeTab::NodeTab(AppModel& model, Pasteboard& pasteboard, QWidget* parent)
    : Page(parent), m_model(model) {
  auto row = [](Card* card, const QString& label, QWidget* value) {
    card->addWidget(new Field(label, kLabelWidth, value));
  };
  auto* identity = new Card(QStringLiteral("Node identity"), Symbol::desktopComputer);
  m_nodeID = new CopyableID(pasteboard, kGenerating);
  row(identity, QStringLiteral("Node ID"), m_nodeID);
  // words() rewrites the braced phrase for the build's platform; on the test build it reads "this
  // computer".
  row(identity, QStringLiteral("Identity"),
      new FieldText(words("Stored securely on {this Mac}"), false));
  row(identity, QStringLiteral("Platform"),
      new FieldText(qs(product::platformName(std::string(kBuildPlatform))), false));
  m_software = new FieldText(QString(), false);
  row(identity, QStringLiteral("Node software"), m_software);
  m_state = new StatusLine;
  row(identity, QStringLiteral("State"), m_state);
  m_started = new FieldText(QString(), false);
  row(identity, QStringLiteral("Started"), m_started);
  addWidget(identity);

  addWidget(
      new Note(words("The Node ID is {this Mac's} own public identity. Its private key "
                     "never leaves {this Mac} and is never shown.")));

  m_advanced = new Advanced(QStringLiteral("Advanced / Diagnostics"));
  // Returns its FieldText so each member can be assigned in the same statement that adds the row.
  auto diagnostic = [this](const QString& label, FieldText* value) {
    m_advanced->addWidget(new Field(label, kLabelWidth, value));
    return value;
  };
  m_fullNodeID =
      diagnostic(QStringLiteral("Full Node ID"), new FieldText(QString(), FieldText::Mono::whole));
  m_process = diagnostic(QStringLiteral("Process"), new FieldText(QString(), false));
  m_softwareLine = diagnostic(QStringLiteral("Software"), new FieldText(QString(), false));
  // Its text comes from the build constant and is not kept in a member, so refresh() never changes
  // it.
  diagnostic(QStringLiteral("Architecture"), new FieldText(qs(std::string(kBuildPlatform)), true));
  m_dataDirectory = diagnostic(QStringLiteral("Data directory"), new FieldText(QString(), false));
  m_identityCreated =
      diagnostic(QStringLiteral("Identity created"), new FieldText(QString(), false));
  m_statusUpdated = diagnostic(QStringLiteral("Status updated"), new FieldText(QString(), false));
  m_legacy = diagnostic(QStringLiteral("Legacy data"), new FieldText(QString(), false));

  auto* buttons = new QWidget;
  auto* buttonRow = new QHBoxLayout(buttons);
  buttonRow->setContentsMargins(0, 0, 0, 0);
  m_openLog = new QPushButton(QStringLiteral("Open node log"), buttons);
  m_showFolder = new QPushButton(QStringLiteral("Show node folder"), buttons);
  for (QPushButton* button : {m_openLog, m_showFolder}) {
    button->setAccessibleName(button->text());
    buttonRow->addWidget(button);
  }
  // The stretch after both buttons keeps them at the left edge of the row.
  buttonRow->addStretch(1);
  m_advanced->addWidget(buttons);
  m_openFailure =
      new OpenFailureNote(pasteboard, {OpenFailure::Target::log, OpenFailure::Target::nodeFolder});
  m_advanced->addWidget(m_openFailure);
  addWidget(m_advanced);

  connect(m_openLog, &QPushButton::clicked, this, [this] { m_model.openLog(); });
  connect(m_showFolder, &QPushButton::clicked, this, [this] { m_model.revealNodeFolder(); });
  // Runs only after every Field exists, in the identity card and under Advanced.
  shareLabelColumn();
  followModel(m_model, *this, [this] { refresh(); });
  // Initial fill: without it the rows stay blank until the model's first change.
  refresh();
}

void NodeTab::refresh() {
  m_openFailure->setFailure(m_model.openFailure());
  const NodePanel panel = m_model.nodePanel();
  const Overview overview = m_model.overview();

  // An empty optional makes the CopyableID show its placeholder, which the panel supplies:
  // "Generating…" before a status and "—" after a failed start.
  m_nodeID->setValue(panel.nodeID ? std::optional(qs(*panel.nodeID)) : std::nullopt);
  m_nodeID->setPlaceholder(qs(panel.nodeIDPlaceholder));
  m_software->setValue(qs(panel.software));
  // After a failed start the detail carries the fatal text under the headline "Cannot start:".
  m_state->setStatus(qs(overview.nodeHeadline()), overview.nodeTone, qs(overview.nodeDetail));
  m_started->setValue(qs(panel.started));

  m_fullNodeID->setValue(qs(panel.fullNodeID));
  m_process->setValue(qs(panel.process));
  // The commit is cut to NodePanel::kCommitShown characters and appended to the software line. A
  // shorter commit such as "abc" stays whole, and an empty one leaves the line ending in "commit
  // ".
  m_softwareLine->setValue(qs(panel.softwareLine) +
                           leftCharacters(qs(panel.commit), NodePanel::kCommitShown));
  m_dataDirectory->setValue(qs(panel.dataDirectory));
  m_identityCreated->setValue(qs(panel.identityCreated));
  m_statusUpdated->setValue(qs(panel.statusUpdated));
  m_legacy->setValue(qs(panel.legacy));
}

FieldText* NodeTab::value(const QString& label) const {
  // Walks every Field descendant and returns the first whose label matches; null if no label
  // matches or that row's value is not a FieldText.
  for (Field* field : findChildren<Field*>()) {
    if (field->label() == label) return qobject_cast<FieldText*>(field->value());
  }
  return nullptr;
}

}  // namespace vk
