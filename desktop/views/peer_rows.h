// The network members of the status document as an item model for the Network tab's two
// lists: column 0 is a member's row (its dot, short node id, kind of relay and pill), column
// 1 its diagnostics line. `setPeers` compares each peer with the one its row shows and tells
// the lists only of rows that changed, came or went: a poll that brings the same peers costs
// one comparison each, and memory goes with the rows when the list shrinks. GUI thread only.
#ifndef DESKTOP_VIEWS_PEER_ROWS_H_
#define DESKTOP_VIEWS_PEER_ROWS_H_

#include <QAbstractTableModel>
#include <QString>
#include <vector>

#include "desktop/core/node_status.h"

namespace vk {

// The diagnostics line of one peer: "descriptor … · ready … · clock …[ · 42 ms] · endpoint".
QString peerDiagnosticsLine(const NodeStatus::Peer& peer);

class PeerRows : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { memberColumn = 0, diagnosticsColumn = 1 };
  enum Role {
    // The whole node id (what a Copy copies).
    nodeIdRole = Qt::UserRole,
    // "Velmo relay" or "Community relay".
    kindRole,
    // Whether the node verified the peer fully (bool).
    verifiedRole,
    // The row's label in the diagnostics: the short node id.
    labelRole,
  };

  explicit PeerRows(QObject* parent = nullptr);

  // The peers in the status's order.
  void setPeers(const std::vector<NodeStatus::Peer>& peers);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  // Display: the short id (members) or the line (diagnostics); the accessible text says the
  // whole row in words.
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  struct Row {
    NodeStatus::Peer peer;
    QString nodeId;
    QString shortId;
    QString kind;
    bool verified = false;
    QString line;
  };
  static Row rowOf(const NodeStatus::Peer& peer);

  std::vector<Row> m_rows;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_PEER_ROWS_H_
