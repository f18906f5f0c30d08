// The network members of the status document as an item model, the app model's to hand to
// the views that list them: each row is a peer's `PeerRow` (the whole of it in `rowRole`),
// shown by its short node id, and `diagnostics` shows the same rows as their diagnostics
// lines. `setPeers` compares each peer with the one its row shows and tells the views only
// of rows that changed, came or went: a poll that brings the same peers costs one
// comparison each, and memory goes with the rows when the list shrinks. GUI thread only.
#ifndef DESKTOP_MODEL_PEER_ROWS_H_
#define DESKTOP_MODEL_PEER_ROWS_H_

#include <QAbstractListModel>
#include <QIdentityProxyModel>
#include <QMetaType>
#include <QString>
#include <vector>

#include "desktop/core/node_status.h"
#include "desktop/core/peer_row.h"

namespace vk {

class PeerRows : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    // The whole node id (what a Copy copies).
    nodeIdRole = Qt::UserRole,
    // "Velmo relay" or "Community relay".
    kindRole,
    // Whether the node verified the peer fully (bool).
    verifiedRole,
    // The row's label in the diagnostics: the short node id.
    labelRole,
    // The diagnostics line, and the row in words as the diagnostics list says it.
    lineRole,
    lineAccessibleRole,
    // The row's `PeerRow`, for a delegate that draws its parts.
    rowRole,
    // The first role free for the views' own.
    firstViewRole,
  };

  explicit PeerRows(QObject* parent = nullptr);

  // The same rows with the diagnostics line as their text (owned by this model), so that
  // each list is one column: a screen reader hears a list's own rows only.
  QAbstractItemModel* diagnostics() { return &m_diagnostics; }

  // The peers in the status's order.
  void setPeers(const std::vector<NodeStatus::Peer>& peers);

  int rowCount(const QModelIndex& parent = {}) const override;
  // Display: the short id; the accessible text says the whole row in words.
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  struct Row {
    NodeStatus::Peer peer;
    PeerRow row;
    QString shortId;
    // The diagnostics line as the lists lay it out, again and again.
    QString line;
  };
  static Row rowOf(const NodeStatus::Peer& peer);

  // The rows with the diagnostics line's roles in place of the display and accessible text.
  class Diagnostics : public QIdentityProxyModel {
   public:
    QVariant data(const QModelIndex& index, int role) const override;
  };

  std::vector<Row> m_rows;
  Diagnostics m_diagnostics;
};

}  // namespace vk

Q_DECLARE_METATYPE(vk::PeerRow)

#endif  // DESKTOP_MODEL_PEER_ROWS_H_
