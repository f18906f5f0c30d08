/*
 * Builds the Network page from three sections (a card of label and value rows about the network, a
 * members card with a note and a peer list, and a collapsible Advanced section of diagnostic rows
 * and per-peer check lines) and keeps them in step with the model. The constructor builds the
 * widgets once; refresh, run at construction and on each model change through followModel, reads
 * both the model's network card summary and the raw node status, fills the values and decides
 * which notes, lists and rows show. The peer list and the check lines read the model's PeerRows,
 * which refresh asks the model to update. value and diagnosticFields find widgets by label or
 * visibility for callers.
 */
#include "desktop/views/network_tab.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "desktop/core/cards.h"
#include "desktop/model/app_model.h"
#include "desktop/model/peer_rows.h"
#include "desktop/views/components/advanced.h"
#include "desktop/views/components/card.h"
#include "desktop/views/components/field.h"
#include "desktop/views/components/line_list.h"
#include "desktop/views/components/notes.h"
#include "desktop/views/components/selectable_text.h"
#include "desktop/views/components/stacks.h"
#include "desktop/views/components/status_line.h"
#include "desktop/views/components/text_label.h"
#include "desktop/views/components/view_text.h"
#include "desktop/views/last_known.h"
#include "desktop/views/peer_list.h"
#include "desktop/views/refresh_gate.h"

namespace vk {
namespace {

// Shared label width for rows in both the network card and the diagnostics, so shareLabelColumn
// can line them up.
constexpr int kLabelWidth = 130;

QString number(std::int64_t value) { return QString::number(value); }

}  // namespace

NetworkTab::NetworkTab(AppModel& model, Pasteboard& pasteboard, QWidget* parent)
    : Page(parent), m_model(model), m_pasteboard(pasteboard) {
  auto* network = new Card(QStringLiteral("Network"), Symbol::network);
  m_networkCard = network;
  auto row = [network](const QString& label, QWidget* value) {
    network->addWidget(new Field(label, kLabelWidth, value));
  };
  // Adds an empty value row to the network card and returns the value so refresh can fill it.
  auto text = [&row](const QString& label) {
    auto* value = new FieldText(QString(), false);
    row(label, value);
    return value;
  };
  // The network's name is the daemon's (or the preset's) and may be long.
  m_name = new SelectableText(pasteboard, QString());
  row(QStringLiteral("Network"), m_name);
  m_state = new StatusLine;
  row(QStringLiteral("Status"), m_state);
  m_directory = text(QStringLiteral("Directory"));
  m_lastChecked = text(QStringLiteral("Last checked"));
  m_members = text(QStringLiteral("Network members"));
  m_thisNode = text(QStringLiteral("This node"));
  m_manualApproval = text(QStringLiteral("Manual approval"));
  addWidget(network);

  auto* members = new Card(QStringLiteral("Network members"), Symbol::pointsConnected);
  m_membersCard = members;
  m_membersNote = new Note(QString());
  members->addWidget(m_membersNote);
  // PeerList and the check lines read this same PeerRows object, so one refreshPeerRows updates
  // both.
  m_peers = &m_model.peerRows();
  m_peerList = new PeerList(*m_peers, pasteboard);
  members->addWidget(m_peerList);
  addWidget(members);

  m_advanced = new Advanced(QStringLiteral("Advanced / Diagnostics"));
  m_noStatus = new Note(QStringLiteral("No network status yet."));
  m_advanced->addWidget(m_noStatus);
  m_statusFields = new QWidget;
  // The section's own spacing between its rows.
  QVBoxLayout* fields = column(m_statusFields, 8);
  auto diagnostic = [fields](const QString& label, QWidget* value) {
    auto* field = new Field(label, kLabelWidth, value);
    fields->addWidget(field);
    return field;
  };
  m_control = new FieldText(QString(), true);
  m_controlField = diagnostic(QStringLiteral("Control plane"), m_control);
  m_generation = new FieldText(QString(), false);
  m_generationField = diagnostic(QStringLiteral("Directory"), m_generation);
  m_listed = new FieldText(QString(), false);
  m_listedField = diagnostic(QStringLiteral("Listed / candidates"), m_listed);
  m_lastError = new SelectableText(pasteboard, QString());
  m_lastErrorField = diagnostic(QStringLiteral("Last error"), m_lastError);
  // Its model is the PeerRows diagnostics, laid out against the same label width as the fields
  // above.
  m_peerLines = new LineList(pasteboard, PeerRows::labelRole, kLabelWidth, 8);
  m_peerLines->setModel(m_peers->diagnostics());
  m_peerLines->setAccessibleName(QStringLiteral("Network members' checks"));
  fields->addWidget(m_peerLines);
  m_advanced->addWidget(m_statusFields);
  addWidget(m_advanced);

  // Runs after every row exists so that all of them share one label column.
  shareLabelColumn();
  followModel(m_model, *this, [this] { refresh(); });
  refresh();
}

void NetworkTab::refresh() {
  const auto& status = m_model.cardStatus();
  const NetworkCard card = m_model.networkCard();
  showLastKnown({m_networkCard, m_membersCard}, m_model.showsLastKnown());
  m_name->setValue(qs(card.name));
  m_state->setStatus(qs(card.state), card.tone);
  m_directory->setValue(qs(card.directory));
  m_lastChecked->setValue(qs(card.lastChecked));
  m_members->setValue(qs(card.members));
  m_thisNode->setValue(qs(card.thisNode));
  m_manualApproval->setValue(qs(card.manualApproval));

  const std::vector<NodeStatus::Peer> noPeers;
  const std::vector<NodeStatus::Peer>& peers = status ? status->peers : noPeers;
  // Three cases: no status shows the waiting note; a status without peers shows the "No other
  // nodes" note; with peers, the card's own empty note shows if it has one and hides otherwise.
  if (peers.empty()) {
    m_membersNote->setValue(
        status ? QStringLiteral("No other nodes are currently listed. Your node can remain "
                                "connected and will refresh automatically.")
               : QStringLiteral("Waiting for the node's first check…"));
    m_membersNote->show();
  } else {
    m_membersNote->setValue(card.emptyNote ? qs(*card.emptyNote) : QString());
    m_membersNote->setVisible(card.emptyNote.has_value());
  }
  // Peer rows are refreshed on every model change, before the list and lines are shown or hidden.
  m_model.refreshPeerRows();
  m_peerList->setVisible(!peers.empty());
  m_peerLines->setVisible(!peers.empty());

  // Without status only the "No network status yet." note shows; with one, the diagnostic rows
  // show instead.
  m_noStatus->setVisible(!status);
  m_statusFields->setVisible(status.has_value());
  if (status) {
    const NodeStatus::Network& network = status->network;
    m_control->setValue(qs(network.control));
    // For generation 7 this reads "generation 7 · signed <local time> · valid until <local time>",
    // both times taken through the model's time settings.
    m_generation->setValue(
        QStringLiteral("generation ") + number(network.generation) + QStringLiteral(" · signed ") +
        qs(localTime(network.issuedAt, m_model.times())) + QStringLiteral(" · valid until ") +
        qs(localTime(network.expiresAt, m_model.times())));
    // For 12 admitted nodes of 15 candidates this reads "12 / 15".
    m_listed->setValue(number(network.admittedNodes) + QStringLiteral(" / ") +
                       number(network.candidates));
    // Without a reason the value is cleared and its row is hidden.
    m_lastError->setValue(network.reason ? qs(*network.reason) : QString());
    m_lastErrorField->setVisible(network.reason.has_value());
  }
}

// Matches the exact label among the network card's rows only, not the diagnostics; nullptr when no
// row has it.
QWidget* NetworkTab::value(const QString& label) const {
  for (Field* field : m_networkCard->findChildren<Field*>()) {
    if (field->label() == label) return field->value();
  }
  return nullptr;
}

std::vector<Field*> NetworkTab::diagnosticFields() const {
  std::vector<Field*> shown;
  // isHidden, not isVisible, so the answer holds while the page is not shown or the Advanced
  // section is collapsed.
  if (m_statusFields->isHidden()) return shown;
  for (Field* field : {m_controlField, m_generationField, m_listedField, m_lastErrorField}) {
    if (!field->isHidden()) shown.push_back(field);
  }
  return shown;
}

}  // namespace vk
