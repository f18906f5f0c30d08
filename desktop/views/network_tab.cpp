#include "desktop/views/network_tab.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "desktop/core/cards.h"
#include "desktop/model/app_model.h"
#include "desktop/views/advanced.h"
#include "desktop/views/capsule.h"
#include "desktop/views/card.h"
#include "desktop/views/colors.h"
#include "desktop/views/copyable_id.h"
#include "desktop/views/field.h"
#include "desktop/views/field_list.h"
#include "desktop/views/notes.h"
#include "desktop/views/selectable_text.h"
#include "desktop/views/status_line.h"
#include "desktop/views/text_label.h"
#include "desktop/views/typography.h"
#include "desktop/views/view_text.h"

namespace vk {
namespace {

constexpr int kLabelWidth = 130;
constexpr int kDot = 8;
const QString kDot3 = QStringLiteral(" · ");

QString number(std::int64_t value) { return QString::number(value); }

QVBoxLayout* listIn(QWidget* box, int spacing) {
  auto* list = new QVBoxLayout(box);
  list->setContentsMargins(0, 0, 0, 0);
  list->setSpacing(spacing);
  return list;
}

// The diagnostics line of one peer.
QString peerLine(const NodeStatus::Peer& peer) {
  QString line = QStringLiteral("descriptor ") + qs(peer.descriptor) + QStringLiteral(" · ready ") +
                 qs(peer.ready) + QStringLiteral(" · clock ") + qs(peer.clock);
  if (peer.rttMs) line += kDot3 + number(*peer.rttMs) + QStringLiteral(" ms");
  return line + kDot3 + qs(peer.endpoint);
}

}  // namespace

MemberDot::MemberDot(QWidget* parent) : QWidget(parent) {
  setFixedSize(kDot, kDot);
  setAccessibleName(QStringLiteral("Not verified"));
}

void MemberDot::setVerified(bool verified) {
  if (verified == m_verified) return;
  m_verified = verified;
  setAccessibleName(verified ? QStringLiteral("Verified") : QStringLiteral("Not verified"));
  update();
}

QColor MemberDot::color() const {
  return namedColor(m_verified ? NamedColor::green : NamedColor::orange, palette());
}

void MemberDot::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color());
  painter.drawEllipse(QRectF(0, 0, kDot, kDot));
}

NetworkTab::NetworkTab(AppModel& model, Pasteboard& pasteboard, QWidget* parent)
    : Page(parent), m_model(model), m_pasteboard(pasteboard) {
  auto* network = new Card(QStringLiteral("Network"), Symbol::network);
  m_networkCard = network;
  auto row = [network](const QString& label, QWidget* value) {
    network->addWidget(new Field(label, kLabelWidth, value));
  };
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
  m_membersNote = new Note(QString());
  members->addWidget(m_membersNote);
  auto* memberBox = new QWidget;
  m_memberList = listIn(memberBox, 10);
  members->addWidget(memberBox);
  addWidget(members);

  m_advanced = new Advanced(QStringLiteral("Advanced / Diagnostics"));
  m_noStatus = new Note(QStringLiteral("No network status yet."));
  m_advanced->addWidget(m_noStatus);
  m_statusFields = new QWidget;
  // The section's own spacing between its rows.
  QVBoxLayout* fields = listIn(m_statusFields, 8);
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
  m_peerLines = new FieldList(pasteboard, kLabelWidth, 8);
  fields->addWidget(m_peerLines);
  m_advanced->addWidget(m_statusFields);
  addWidget(m_advanced);

  connect(&m_model, &AppModel::changed, this, &NetworkTab::refresh);
  refresh();
}

NetworkTab::MemberRow NetworkTab::addMemberRow() {
  auto* widget = new QWidget;
  auto* line = new QHBoxLayout(widget);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(10);
  auto* dot = new MemberDot(widget);
  auto* nodeID =
      new CopyableID(m_pasteboard, QStringLiteral("Generating…"), CopyableID::kCopiedFor, widget);
  nodeID->setAccessibleLabel(QStringLiteral("Network member"));
  auto* kind = new TextLabel(TextLabel::Layout::wrap, widget);
  kind->setFont(textFont(TextStyle::body));
  setForeground(kind, secondaryLabelColor(palette()));
  auto* pill = new Pill(QStringLiteral("Not verified"), Tone::warning, widget);
  line->addWidget(dot, 0, Qt::AlignVCenter);
  line->addWidget(nodeID, 0, Qt::AlignVCenter);
  line->addWidget(kind, 0, Qt::AlignVCenter);
  line->addStretch(1);
  line->addWidget(pill, 0, Qt::AlignVCenter);
  m_memberList->addWidget(widget);
  m_memberRows.push_back({widget, dot, nodeID, kind, pill});
  return m_memberRows.back();
}

void NetworkTab::refresh() {
  const auto& status = m_model.status();
  const NetworkCard card = m_model.networkCard();
  m_name->setValue(qs(card.name));
  m_state->setStatus(qs(card.state), card.tone);
  m_directory->setValue(qs(card.directory));
  m_lastChecked->setValue(qs(card.lastChecked));
  m_members->setValue(qs(card.members));
  m_thisNode->setValue(qs(card.thisNode));
  m_manualApproval->setValue(qs(card.manualApproval));

  const std::vector<NodeStatus::Peer> noPeers;
  const std::vector<NodeStatus::Peer>& peers = status ? status->peers : noPeers;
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
  m_memberList->parentWidget()->setVisible(!peers.empty());
  for (std::size_t i = 0; i < peers.size(); ++i) {
    const NodeStatus::Peer& peer = peers[i];
    const MemberRow row = i < m_memberRows.size() ? m_memberRows[i] : addMemberRow();
    const bool verified = peer.fullyVerified();
    const QString id = qs(peer.nodeId);
    row.dot->setVerified(verified);
    row.nodeID->setValue(id);
    // Every row's button reads "Copy"; the description says whose id it copies. Set only on
    // a change: each setting is announced to assistive technology.
    const QString copies = QStringLiteral("Copies the node ID ") + shortID(id);
    if (row.nodeID->copyButton()->accessibleDescription() != copies) {
      row.nodeID->copyButton()->setAccessibleDescription(copies);
    }
    row.kind->setValue(peer.klass == "velmo_first_party" ? QStringLiteral("Velmo relay")
                                                         : QStringLiteral("Community relay"));
    row.pill->setPill(verified ? QStringLiteral("Verified") : QStringLiteral("Not verified"),
                      verified ? Tone::good : Tone::warning);
    // Heard apart from its row, the pill says whose check it is.
    const QString heard = shortID(id) + QStringLiteral(": ") + row.pill->value();
    if (row.pill->accessibleName() != heard) row.pill->setAccessibleName(heard);
    row.widget->show();
  }
  m_membersShown = peers.size();
  for (std::size_t i = m_membersShown; i < m_memberRows.size(); ++i) m_memberRows[i].widget->hide();

  m_noStatus->setVisible(!status);
  m_statusFields->setVisible(status.has_value());
  if (status) {
    const NodeStatus::Network& network = status->network;
    m_control->setValue(qs(network.control));
    m_generation->setValue(QStringLiteral("generation ") + number(network.generation) +
                           QStringLiteral(" · signed ") + qs(localTime(network.issuedAt)) +
                           QStringLiteral(" · valid until ") + qs(localTime(network.expiresAt)));
    m_listed->setValue(number(network.admittedNodes) + QStringLiteral(" / ") +
                       number(network.candidates));
    m_lastError->setValue(network.reason ? qs(*network.reason) : QString());
    m_lastErrorField->setVisible(network.reason.has_value());
  }
  std::vector<ContributionPanel::Line> peerLines;
  for (const NodeStatus::Peer& peer : peers) {
    peerLines.push_back({shortID(qs(peer.nodeId)).toStdString(), peerLine(peer).toStdString()});
  }
  m_peerLines->setLines(peerLines);
}

QWidget* NetworkTab::value(const QString& label) const {
  for (Field* field : m_networkCard->findChildren<Field*>()) {
    if (field->label() == label) return field->value();
  }
  return nullptr;
}

std::vector<NetworkTab::MemberRow> NetworkTab::memberRows() const {
  return {m_memberRows.begin(), m_memberRows.begin() + static_cast<std::ptrdiff_t>(m_membersShown)};
}

std::vector<Field*> NetworkTab::diagnosticFields() const {
  std::vector<Field*> shown;
  if (m_statusFields->isHidden()) return shown;
  for (Field* field : {m_controlField, m_generationField, m_listedField, m_lastErrorField}) {
    if (!field->isHidden()) shown.push_back(field);
  }
  const std::vector<Field*> peers = m_peerLines->fields();
  shown.insert(shown.end(), peers.begin(), peers.end());
  return shown;
}

}  // namespace vk
