// The two-line summary of the whole app: the node (is the daemon starting, running,
// restarting, stopped or failing) and the network (is the signed directory current and
// reachable), with the number of fully verified relay peers. Derived afresh on every read;
// pure, any thread.
#ifndef DESKTOP_CORE_OVERVIEW_H_
#define DESKTOP_CORE_OVERVIEW_H_

#include <optional>
#include <string>
#include <string_view>

#include "desktop/core/node_status.h"
#include "desktop/core/node_watch.h"
#include "desktop/core/supervisor_state.h"
#include "desktop/core/tone.h"

namespace vk {

struct Overview {
  std::string nodeLine;
  Tone nodeTone = Tone::working;
  std::string networkLine;
  Tone networkTone = Tone::working;
  int verifiedPeers = 0;
  // The start-up failure's text when the node cannot start (it may hold a whole path), or the
  // error a daemon that exited left while it waits to start again; the screens show it under
  // the node's headline, not in it.
  std::string nodeDetail;
  friend bool operator==(const Overview&, const Overview&) = default;

  // The node line without its detail, for a headline: "Cannot start:" when the node cannot
  // start, "Restarting in 5 s:" when the daemon that exited said why, else the whole line.
  std::string_view nodeHeadline() const;

  // The node part reads only the running daemon's own document: the file may still hold the
  // last daemon's (its final "stopped" one after a quit) until the new one writes. The
  // network part reads whichever document there is. `watch` tells a running daemon that has
  // gone quiet (the node line then says for how long) and a document that the daemon which
  // exited wrote itself (its error then goes under the line).
  static Overview derive(const std::optional<std::string>& fatal, const SupervisorState& state,
                         const std::optional<NodeStatus>& status, const NodeWatch& watch = {});
  // The same with the network part read from `cardStatus`, the document the cards show (which
  // a start holds, node_watch.h), so the network line says what the Network card says.
  static Overview derive(const std::optional<std::string>& fatal, const SupervisorState& state,
                         const std::optional<NodeStatus>& status, const NodeWatch& watch,
                         const std::optional<NodeStatus>& cardStatus);
};

// The document was written by the daemon that runs now, not by one before it.
bool isOwnDocument(const SupervisorState& state, const std::optional<NodeStatus>& status);
// The running daemon's own document has told how it is (past its first "starting" one): until
// then the node line waits on its next document.
bool hasSettledDocument(const SupervisorState& state, const std::optional<NodeStatus>& status);

}  // namespace vk

#endif  // DESKTOP_CORE_OVERVIEW_H_
