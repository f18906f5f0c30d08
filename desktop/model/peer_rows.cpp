/*
 * Each peer becomes one Row built by rowOf, holding the derived PeerRow and the strings that data
 * returns per role; setPeers matches peers to rows by position, not by node id, so a peer inserted
 * at the front rebuilds every row after it.
 */
#include "desktop/model/peer_rows.h"

#include "desktop/platform/display_text.h"

namespace vk {

PeerRows::PeerRows(QObject* parent) : QAbstractListModel(parent) {
  // The proxy follows this model's row signals, so setPeers needs no separate signals for it.
  m_diagnostics.setSourceModel(this);
}

QVariant PeerRows::Diagnostics::data(const QModelIndex& index, int role) const {
  // Views of the proxy ask for display and accessible text; swapping in the line roles gives them
  // the diagnostics line instead.
  if (role == Qt::DisplayRole) role = lineRole;
  if (role == Qt::AccessibleTextRole) role = lineAccessibleRole;
  return QIdentityProxyModel::data(index, role);
}

PeerRows::Row PeerRows::rowOf(const NodeStatus::Peer& peer) {
  Row row{peer, PeerRow::derive(peer), {}, {}};
  row.shortId = shortID(qs(peer.nodeId));
  row.line = qs(row.row.diagnostics);
  return row;
}

void PeerRows::setPeers(const std::vector<NodeStatus::Peer>& peers) {
  const std::size_t kept = std::min(peers.size(), m_rows.size());
  // Runs of changed rows, each told once.
  std::size_t runStart = kept;
  // runStart equal to kept marks no open run; endRun emits one dataChanged for rows runStart to
  // end-1. Old a,b,c with new a,x,y gives a single signal for rows 1 to 2.
  auto endRun = [&](std::size_t end) {
    if (runStart >= end) return;
    Q_EMIT dataChanged(index(static_cast<int>(runStart)), index(static_cast<int>(end - 1)));
    runStart = kept;
  };
  for (std::size_t i = 0; i < kept; ++i) {
    if (m_rows[i].peer == peers[i]) {
      endRun(i);
      continue;
    }
    m_rows[i] = rowOf(peers[i]);
    if (runStart == kept) runStart = i;
  }
  endRun(kept);
  // Rows are inserted or removed only past kept, after the changed rows were signalled, so every
  // index emitted above is still valid.
  if (peers.size() > m_rows.size()) {
    beginInsertRows({}, static_cast<int>(m_rows.size()), static_cast<int>(peers.size() - 1));
    m_rows.reserve(peers.size());
    for (std::size_t i = m_rows.size(); i < peers.size(); ++i) m_rows.push_back(rowOf(peers[i]));
    endInsertRows();
  } else if (peers.size() < m_rows.size()) {
    beginRemoveRows({}, static_cast<int>(peers.size()), static_cast<int>(m_rows.size() - 1));
    m_rows.erase(m_rows.begin() + static_cast<std::ptrdiff_t>(peers.size()), m_rows.end());
    // A list of thousands that shrinks gives its memory back.
    m_rows.shrink_to_fit();
    endRemoveRows();
  }
}

int PeerRows::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

QVariant PeerRows::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const Row& row = m_rows[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case labelRole:
      return row.shortId;
    case Qt::AccessibleTextRole:
      return QStringLiteral("Network member: ") + row.shortId + QStringLiteral(", ") +
             qs(row.row.spoken);
    case lineRole:
      return row.line;
    case lineAccessibleRole:
      return row.shortId + QStringLiteral(": ") + boundedText(row.line);
    case nodeIdRole:
      return qs(row.row.nodeId);
    case kindRole:
      return qs(row.row.kind);
    case verifiedRole:
      return row.row.verified;
    case rowRole:
      return QVariant::fromValue(row.row);
    default:
      return {};
  }
}

}  // namespace vk
