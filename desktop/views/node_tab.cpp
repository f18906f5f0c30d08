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

constexpr int kLabelWidth = 130;

}  // namespace

std::string processLine(const SupervisorState& state) {
  switch (state.kind) {
    case SupervisorState::Kind::running:
      return "running (pid " + std::to_string(state.pid) + ")";
    case SupervisorState::Kind::backoff:
      return "exited (status " + std::to_string(state.lastExit) + "); restarting in " +
             std::to_string(state.seconds) + " s";
    case SupervisorState::Kind::starting:
      return "starting…";
    case SupervisorState::Kind::stopped:
      return "stopped";
  }
  return "stopped";
}

NodeTab::NodeTab(AppModel& model, Pasteboard& pasteboard, QWidget* parent)
    : Page(parent), m_model(model) {
  auto row = [](Card* card, const QString& label, QWidget* value) {
    card->addWidget(new Field(label, kLabelWidth, value));
  };
  auto* identity = new Card(QStringLiteral("Node identity"), Symbol::desktopComputer);
  m_nodeID = new CopyableID(pasteboard, kGenerating);
  row(identity, QStringLiteral("Node ID"), m_nodeID);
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
  auto diagnostic = [this](const QString& label, FieldText* value) {
    m_advanced->addWidget(new Field(label, kLabelWidth, value));
    return value;
  };
  m_fullNodeID =
      diagnostic(QStringLiteral("Full Node ID"), new FieldText(QString(), FieldText::Mono::whole));
  m_process = diagnostic(QStringLiteral("Process"), new FieldText(QString(), false));
  m_softwareLine = diagnostic(QStringLiteral("Software"), new FieldText(QString(), false));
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
  buttonRow->addStretch(1);
  m_advanced->addWidget(buttons);
  m_openFailure =
      new OpenFailureNote(pasteboard, {OpenFailure::Target::log, OpenFailure::Target::nodeFolder});
  m_advanced->addWidget(m_openFailure);
  addWidget(m_advanced);

  connect(m_openLog, &QPushButton::clicked, this, [this] { m_model.openLog(); });
  connect(m_showFolder, &QPushButton::clicked, this, [this] { m_model.revealNodeFolder(); });
  shareLabelColumn();
  followModel(m_model, *this, [this] { refresh(); });
  refresh();
}

void NodeTab::refresh() {
  m_openFailure->setFailure(m_model.openFailure());
  const auto& status = m_model.cardStatus();
  const auto nodeID = m_model.nodeID();
  const Overview overview = m_model.overview();

  m_nodeID->setValue(nodeID ? std::optional(qs(*nodeID)) : std::nullopt);
  // A node that cannot start generates nothing.
  m_nodeID->setPlaceholder(m_model.fatal() ? kDash : kGenerating);
  m_software->setValue(qs(status ? status->software.version : m_model.nodeBinaryVersion()));
  m_state->setStatus(qs(overview.nodeHeadline()), overview.nodeTone, qs(overview.nodeDetail));
  m_started->setValue(status ? qs(localTime(status->startedAt, m_model.times())) : kDash);

  m_fullNodeID->setValue(nodeID ? qs(*nodeID) : kDash);
  m_process->setValue(qs(processLine(m_model.nodeState())));
  if (status) {
    const auto& software = status->software;
    m_softwareLine->setValue(qs(software.name) + QLatin1Char(' ') + qs(software.version) +
                             QStringLiteral(" · commit ") +
                             leftCharacters(qs(software.commit), 12));
  } else {
    m_softwareLine->setValue(qs(m_model.nodeBinaryVersion()));
  }
  m_dataDirectory->setValue(qs(m_model.paths().displayPath()));
  m_identityCreated->setValue(status ? qs(localTime(status->node.identitySince, m_model.times()))
                                     : kDash);
  m_statusUpdated->setValue(status ? qs(localTime(status->updatedAt, m_model.times())) : kDash);
  m_legacy->setValue(m_model.legacy().present ? QStringLiteral("Present — kept untouched")
                                              : QStringLiteral("None"));
}

FieldText* NodeTab::value(const QString& label) const {
  for (Field* field : findChildren<Field*>()) {
    if (field->label() == label) return qobject_cast<FieldText*>(field->value());
  }
  return nullptr;
}

}  // namespace vk
