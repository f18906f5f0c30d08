// The Network tab's list of network members, one row each: a dot (green when the node
// verified the member fully, else orange), the short node id with its Copy button, the kind
// of relay and a "Verified" or "Not verified" pill. The rows are items of `PeerRows` drawn by
// one delegate, so a list of thousands costs the rows on the screen. Copy puts the whole
// node id on the pasteboard and reads "Copied" for a moment: the painted button of any row
// with the mouse, Ctrl+C on the keyboard's row, and one real "Copy" button laid over the
// keyboard's row, which Tab reaches from the list and a screen reader names with the id it
// copies. GUI thread only.
#ifndef DESKTOP_VIEWS_PEER_LIST_H_
#define DESKTOP_VIEWS_PEER_LIST_H_

#include <QString>
#include <QWidget>
#include <chrono>
#include <map>
#include <memory>

#include "desktop/views/components/copyable_id.h"

class QTimer;

namespace vk {

class CopyButton;
class PeerRowList;
class Pasteboard;
class PeerRows;
class RowList;

class PeerList : public QWidget {
  Q_OBJECT

 public:
  // `rows` and `pasteboard` outlive the list.
  PeerList(PeerRows& rows, Pasteboard& pasteboard,
           std::chrono::milliseconds copiedFor = CopyableID::kCopiedFor, QWidget* parent = nullptr);
  ~PeerList() override;

  RowList* list() const;
  // The real button over the keyboard's row; hidden without rows.
  CopyButton* copyButton() const { return m_copy; }

  // Copies row `row`'s whole node id; "Copied" shows on every row of that id until the time
  // of the first press has passed.
  void copy(int row);
  bool isCopied(int row) const;
  // Where row `row`'s button and dot are drawn, in the list's viewport.
  QRect copyButtonRect(int row) const;
  QRect dotRect(int row) const;

 private:
  friend class PeerDelegate;
  friend class PeerRowList;
  void placeCopyButton();
  QString nodeIdOf(int row) const;

  PeerRows& m_rows;
  Pasteboard& m_pasteboard;
  std::chrono::milliseconds m_copiedFor;
  PeerRowList* m_list;
  CopyButton* m_copy;
  // The ids copied a moment ago, each with the timer that ends its "Copied".
  std::map<QString, std::unique_ptr<QTimer>> m_copied;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_PEER_LIST_H_
