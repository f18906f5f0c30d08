// The Network tab's list of network members, one row each: a dot (green when the node
// verified the member fully, else orange), the short node id with its Copy button, the kind
// of relay and a "Verified" or "Not verified" pill. The rows are the app model's `PeerRows`
// drawn by one delegate, so a list of thousands costs the rows on the screen. Copy puts the
// whole node id on the pasteboard and reads "Copied" for a moment (the list's `copiedRole`):
// the painted button of any row with the mouse, Ctrl+C on the keyboard's row, and the
// delegate's one real "Copy" button, the persistent editor of the keyboard's row, which Tab
// reaches from the list and a screen reader names with the id it copies. GUI thread only.
#ifndef DESKTOP_VIEWS_PEER_LIST_H_
#define DESKTOP_VIEWS_PEER_LIST_H_

#include <QRect>
#include <QWidget>
#include <chrono>

#include "desktop/model/peer_rows.h"
#include "desktop/views/components/copied_moment.h"

namespace vk {

class CopyButton;
class Pasteboard;
class RowList;

class PeerList : public QWidget {
  Q_OBJECT

 public:
  // The list's own role: whether the row's node id was copied a moment ago (bool).
  static constexpr int copiedRole = PeerRows::firstViewRole;

  // `rows` and `pasteboard` outlive the list.
  PeerList(PeerRows& rows, Pasteboard& pasteboard,
           std::chrono::milliseconds copiedFor = CopiedMoment::kLength, QWidget* parent = nullptr);
  ~PeerList() override;

  RowList* list() const;
  // The real button over the keyboard's row; hidden without rows.
  CopyButton* copyButton() const;

  // Copies row `row`'s whole node id; "Copied" shows on every row of that id until the time
  // of the first press has passed.
  void copy(int row);
  bool isCopied(int row) const;
  // Where row `row`'s button and dot are drawn, in the list's viewport.
  QRect copyButtonRect(int row) const;
  QRect dotRect(int row) const;

 private:
  class Copied;
  class Delegate;
  class View;

  Pasteboard& m_pasteboard;
  CopiedMoment m_moment;
  Copied* m_rows;
  Delegate* m_delegate;
  View* m_list;
};

}  // namespace vk

#endif  // DESKTOP_VIEWS_PEER_LIST_H_
