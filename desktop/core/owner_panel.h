// The app's side of binding the node to its owner's Velmo ID: the owner panel, a checked
// binding request the user may confirm, the inspect and bind command lines, the commands
// awaiting an answer and the binding guide. Pure values, any thread.
#ifndef DESKTOP_CORE_OWNER_PANEL_H_
#define DESKTOP_CORE_OWNER_PANEL_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "desktop/core/contribution_panel.h"
#include "desktop/core/local_time.h"
#include "desktop/core/node_status.h"
#include "desktop/core/supervisor_state.h"
#include "desktop/core/tone.h"

namespace vk {

struct PendingBind;

struct OwnerPanel {
  // One step of the binding guide.
  struct Step {
    std::string title;
    std::string detail;
    friend bool operator==(const Step&, const Step&) = default;
  };

  bool available = false;  // the node runs and reports an owner block
  std::string state;       // the daemon's owner state; empty while not available
  std::string headline;
  std::string detail;
  Tone tone = Tone::working;
  // The binding page, only when it passed isHttpsLink: the text as the daemon wrote it.
  std::optional<std::string> link;
  bool offerBind = false;  // offer to open the binding page and paste a request
  std::optional<std::string> bindingID;
  std::optional<std::string> busy;     // while a bind awaits its answer
  std::optional<std::string> failure;  // why the last bind failed
  std::vector<FieldLine> lines;
  friend bool operator==(const OwnerPanel&, const OwnerPanel&) = default;

  // `times` words the time the registry was last checked.
  static OwnerPanel derive(const SupervisorState& supervisor,
                           const std::optional<NodeStatus>& status,
                           const std::optional<PendingBind>& pending, const TimeFormat& times);

  // `text` without white space and line breaks at both ends; none when nothing is left or
  // more than 3500 bytes are.
  static std::optional<std::string> cleanStatement(std::string_view text);

  // The inspect command line of the cleaned `statement`; none when it does not clean or a
  // text is not UTF-8.
  static std::optional<std::string> inspectLine(std::string_view id, std::string_view statement);

  // The bind command line of the cleaned `statement` with the owner check code `confirm`;
  // none when the statement does not clean, `confirm` is not a check code or a text is not
  // UTF-8.
  static std::optional<std::string> commandLine(std::string_view id, std::string_view statement,
                                                std::string_view confirm);

  // The six steps of binding, in order.
  static std::vector<Step> steps();
};

// Whether `text` is an https link to a named host: scheme exactly "https", a host of DNS
// labels or a bracketed IPv6 address, an optional port, then only URL characters. A link with
// user information ("https://a@b/") is refused: its apparent host is not the one it opens.
bool isHttpsLink(std::string_view text);

// The owner's manage page on the binding page's site: "https://", the link's host (with its
// port, which the page's site needs as much as its host) and "/nodes/"; none when the link
// does not pass isHttpsLink.
std::optional<std::string> manageLinkOf(std::string_view bindingLink);

// Whether `text` is an owner check code: four upper-case hex digits, "-", four more.
bool isCheckCode(std::string_view text);

// A binding request that the daemon checked and this app accepts for this computer; the
// confirmation sheet shows it until the user confirms or cancels.
struct BindConfirmation {
  // Why a checked request is not accepted, as shown to the user.
  struct Refusal {
    std::string message;
    friend bool operator==(const Refusal&, const Refusal&) = default;
  };

  std::string id;         // the inspect command's id, which is also the preview's
  std::string statement;  // the request line as the user gave it
  std::string velmoID;
  std::string nodeID;
  std::string bindingID;
  std::int64_t issuedAt = 0;  // 0 when the preview names none
  std::int64_t expiresAt = 0;
  std::vector<std::string> roles;
  std::string platform;
  std::string environment;
  std::string code;  // the owner check code the user compares with the binding page
  friend bool operator==(const BindConfirmation&, const BindConfirmation&) = default;

  // The daemon's `preview` of `statement` as a confirmation, or why it is refused.
  // `ownNodeID` is this computer's NodeID, none while it is not known.
  static std::variant<BindConfirmation, Refusal> from(const NodeStatus::Owner::Preview& preview,
                                                      const std::string& statement,
                                                      const std::optional<std::string>& ownNodeID);

  // When the request expires, as seen at wall time `now`: the local time of day in `times`
  // and the minutes left, or that it has expired.
  std::string expiresText(std::chrono::system_clock::time_point now, const TimeFormat& times) const;
};

// An inspect command handed to the daemon and not answered yet. `sentAt` is on the
// monotonic clock.
struct PendingInspect {
  std::string id;
  std::string statement;  // the request line as given, untrimmed
  std::chrono::steady_clock::time_point sentAt;
  friend bool operator==(const PendingInspect&, const PendingInspect&) = default;
};

// A bind command handed to the daemon and not answered yet. `sentAt` is on the monotonic
// clock.
struct PendingBind {
  std::string id;
  std::chrono::steady_clock::time_point sentAt;
  friend bool operator==(const PendingBind&, const PendingBind&) = default;
};

}  // namespace vk

#endif  // DESKTOP_CORE_OWNER_PANEL_H_
