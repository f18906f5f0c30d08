/*
 * Drives one PeerRows through seven polls while Qt's model tester watches both it and its
 * diagnostics proxy, and fails on any warning the tester logs.
 */
#include "desktop/model/peer_rows.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QStringList>
#include <string>
#include <vector>

namespace vk {
namespace {

// Qt's own checker watches both lists through every change a poll can bring (rows that
// stay, change, come and go, all at once or none); what it finds wrong it says as warnings
// of its category, collected here.
QStringList g_complaints;

void collectComplaints(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  // Debug messages and other categories are dropped, so only the tester's warnings count.
  if (type != QtDebugMsg && qstrcmp(context.category, "qt.modeltest") == 0) {
    g_complaints << text;
  }
}

NodeStatus::Peer peerNamed(const std::string& id, const std::string& ready = "ok") {
  NodeStatus::Peer peer;
  peer.nodeId = id;
  peer.klass = "relay";
  peer.endpoint = "https://" + id + ".example:8443";
  peer.profiles = {"relay.v1"};
  peer.descriptor = "verified";
  peer.ready = ready;
  peer.hello = {{"relay.v1", "verified"}};
  return peer;
}

std::vector<NodeStatus::Peer> peers(const std::vector<std::string>& ids) {
  std::vector<NodeStatus::Peer> all;
  for (const auto& id : ids) all.push_back(peerNamed(id));
  return all;
}

TEST(PeerRows, StaysAWellFormedItemModelThroughEveryKindOfChange) {
  g_complaints.clear();
  // The previous handler comes back only after the block ends, so warnings raised while the model
  // and testers are destroyed are still collected.
  const QtMessageHandler previous = qInstallMessageHandler(collectComplaints);
  {
    PeerRows rows;
    QAbstractItemModelTester watchRows(&rows,
                                       QAbstractItemModelTester::FailureReportingMode::Warning);
    QAbstractItemModelTester watchLines(rows.diagnostics(),
                                        QAbstractItemModelTester::FailureReportingMode::Warning);
    std::vector<NodeStatus::Peer> changedMiddle = peers({"0xaaaa", "0xbbbb", "0xcccc"});
    changedMiddle[1].ready = "not ready";
    // The polls fill from empty, repeat unchanged, change only the middle row, grow by two, shrink
    // to one new peer, empty, and refill.
    const std::vector<std::vector<NodeStatus::Peer>> polls = {
        peers({"0xaaaa", "0xbbbb", "0xcccc"}),
        peers({"0xaaaa", "0xbbbb", "0xcccc"}),
        changedMiddle,
        peers({"0xaaaa", "0xbbbb", "0xcccc", "0xdddd", "0xeeee"}),
        peers({"0xffff"}),
        {},
        peers({"0x1111", "0x2222"}),
    };
    for (const auto& poll : polls) {
      rows.setPeers(poll);
      // Both the model and its proxy must report the poll's size after each setPeers.
      ASSERT_EQ(rows.rowCount(), static_cast<int>(poll.size()));
      ASSERT_EQ(rows.diagnostics()->rowCount(), static_cast<int>(poll.size()));
    }
  }
  qInstallMessageHandler(previous);
  // Joined so a failure shows every complaint.
  EXPECT_TRUE(g_complaints.isEmpty()) << g_complaints.join('\n').toStdString();
}

}  // namespace
}  // namespace vk
