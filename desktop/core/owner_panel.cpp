/*
 * Turns the daemon's owner report into the values the owner panel shows, and checks the text that
 * passes between the user, the browser and the daemon while binding. OwnerPanel::derive first
 * requires a running node with an owner block, then takes its wording from wordingOf and its
 * detail rows from linesOf. The link it keeps must pass isHttpsLink, which also guards
 * manageLinkOf. A pasted request is trimmed by cleanStatement and wrapped by inspectLine; the
 * daemon's preview of it becomes a BindConfirmation through from, and commandLine builds the bind
 * command only once a check code is given. Every function here is a pure function of its
 * arguments, with no shared state.
 */
#include "desktop/core/owner_panel.h"

#include <algorithm>
#include <cstdint>

#include "desktop/core/cards.h"
#include "desktop/core/command_line.h"
#include "desktop/core/local_time.h"
#include "desktop/core/platform_words.h"

namespace vk {
namespace {

// Byte limit on a statement after trimming, not a character count: 1750 two-byte characters fill
// it exactly.
constexpr std::size_t kStatementLimit = 3500;
// Headline that replaces the state's own while the node's join waits on owner binding; wordingOf
// uses it for NOT_BOUND and both UNKNOWN cases.
constexpr const char* kBindNeeded = "Bind this node to your Velmo ID to contribute";

// ASCII-only tests that do not depend on the locale; every byte above 0x7f fails them, which keeps
// non-ASCII hosts and paths out of links.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isUpperHex(char c) { return isDigit(c) || (c >= 'A' && c <= 'F'); }
bool isHex(char c) { return isUpperHex(c) || (c >= 'a' && c <= 'f'); }
bool isAlnum(char c) { return isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool isDnsName(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  std::size_t labelLength = 0;
  for (const char c : host) {
    if (c == '.') {
      // An empty label: a leading dot or two dots in a row, as in "bind..test".
      if (labelLength == 0) return false;
      labelLength = 0;
    } else if (isAlnum(c) || c == '-') {
      if (++labelLength > 63) return false;
    } else {
      return false;
    }
  }
  // A trailing dot leaves the last label empty, so "bind.velmo.test." is refused.
  return labelLength > 0;
}

// Requires at least one ':' and nothing but hex digits, ':' and '.'; an empty bracket pair fails
// for want of a ':'.
bool isIPv6Literal(std::string_view address) {
  if (address.find(':') == std::string_view::npos) return false;
  for (const char c : address) {
    if (!isHex(c) && c != ':' && c != '.') return false;
  }
  return true;
}

// At most five digits keeps the value below 100000, so the uint32 cannot overflow before the 65535
// test; an empty port, as in "host:/", is refused.
bool isPort(std::string_view port) {
  if (port.empty() || port.size() > 5) return false;
  std::uint32_t value = 0;
  for (const char c : port) {
    if (!isDigit(c)) return false;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return value <= 65535;
}

// Path, query and fragment: RFC 3986 characters only, every "%" starting an escape.
bool isUrlTail(std::string_view tail) {
  // Unreserved and sub-delimiter marks plus ':', '@', '/', '?' and '#'; anything else, such as a
  // space, '<' or a non-ASCII byte, ends the check.
  constexpr std::string_view kMarks = "-._~!$&'()*+,;=:@/?#";
  for (std::size_t i = 0; i < tail.size(); ++i) {
    const char c = tail[i];
    if (c == '%') {
      // "%4" at the end makes i + 2 reach the size, so a short escape is refused before any read
      // past the end.
      if (i + 2 >= tail.size() || !isHex(tail[i + 1]) || !isHex(tail[i + 2])) return false;
      // Skips the two hex digits so they are not tested again as ordinary characters.
      i += 2;
    } else if (!isAlnum(c) && kMarks.find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// The length of the white space or line break (as Unicode defines them) that `text` begins
// with, 0 when it begins with anything else.
std::size_t leadingSpace(std::string_view text) {
  if (text.empty()) return 0;
  const auto c0 = static_cast<unsigned char>(text[0]);
  // ASCII space and the controls from tab through carriage return.
  if (c0 == ' ' || (c0 >= 0x09 && c0 <= 0x0d)) return 1;
  // A two-byte space needs both bytes: a lone 0xa0 is not a space, so cleanStatement keeps "x\xa0"
  // whole.
  if (text.size() >= 2 && c0 == 0xc2) {
    const auto c1 = static_cast<unsigned char>(text[1]);
    if (c1 == 0x85 || c1 == 0xa0) return 2;  // U+0085, U+00A0
  }
  if (text.size() >= 3) {
    const auto c1 = static_cast<unsigned char>(text[1]);
    const auto c2 = static_cast<unsigned char>(text[2]);
    if (c0 == 0xe1 && c1 == 0x9a && c2 == 0x80) return 3;  // U+1680
    if (c0 == 0xe2 && c1 == 0x80 &&
        ((c2 >= 0x80 && c2 <= 0x8a) || c2 == 0xa8 || c2 == 0xa9 || c2 == 0xaf)) {
      return 3;  // U+2000 to U+200A, U+2028, U+2029, U+202F
    }
    if (c0 == 0xe2 && c1 == 0x81 && c2 == 0x9f) return 3;  // U+205F
    if (c0 == 0xe3 && c1 == 0x80 && c2 == 0x80) return 3;  // U+3000
  }
  return 0;
}

// The same at the end of `text`.
std::size_t trailingSpace(std::string_view text) {
  // Tries the shortest suffix first and takes a length only when that whole suffix is exactly one
  // space sequence. For "\xe2\x80A" none of the three suffixes qualifies, so nothing is cut.
  for (const std::size_t length : {std::size_t{1}, std::size_t{2}, std::size_t{3}}) {
    if (text.size() < length) break;
    const std::string_view last = text.substr(text.size() - length);
    if (leadingSpace(last) == length) return length;
  }
  return 0;
}

bool isVelmoID(std::string_view text) {
  constexpr std::string_view kPrefix = "velmoid_";
  // The prefix plus exactly 26 characters: a longer or shorter text, or one with a trailing line
  // break, is refused.
  if (text.size() != kPrefix.size() + 26 || text.substr(0, kPrefix.size()) != kPrefix) {
    return false;
  }
  // Crockford's base 32: digits and capitals without I, L, O and U.
  for (const char c : text.substr(kPrefix.size())) {
    const bool allowed =
        isDigit(c) || (c >= 'A' && c <= 'Z' && c != 'I' && c != 'L' && c != 'O' && c != 'U');
    if (!allowed) return false;
  }
  return true;
}

// The texts and tone that wordingOf picks for one owner state; offerBind is only the wording's
// choice, and derive still needs a link before offering.
struct Wording {
  std::string headline;
  std::string detail;
  Tone tone;
  bool offerBind;
};

// States and reasons are matched exactly, so a lower-case "bound" falls through to the last case.
Wording wordingOf(const NodeStatus::Owner& o, bool bindingNeeded) {
  const std::string& state = o.state;
  const std::string reason = o.reason.value_or("");
  if (state == "BOUND") {
    return {"Bound to a Velmo ID",
            platformText("{This Mac} is bound to its owner's Velmo ID for probe.v1. It appears in "
                         "its owner's Velmo Korvex dashboard."),
            Tone::good, false};
  }
  if (state == "NOT_BOUND") {
    return {bindingNeeded ? kBindNeeded : "Not bound",
            platformText("{This Mac} is not bound to a Velmo ID yet. A node contributes to "
                         "probe.v1 once its owner binds it: bind it to yours."),
            Tone::warning, true};
  }
  if (state == "NOT_READY") {
    if (reason == "NODE_NOT_ACTIVE") {
      return {"Bound, but it cannot contribute",
              platformText("The binding of {this Mac} is on hold (") +
                  o.nodeStatus.value_or("not active") +
                  platformText("). Nothing on {this Mac} changes that."),
              Tone::warning, false};
    }
    // Any other NOT_READY reason, or none, is worded as a binding without probe.v1 and offers to
    // bind again.
    return {"Bound, but it cannot contribute",
            "The binding does not include probe.v1. Bind again from this app: its link asks for "
            "probe.v1.",
            Tone::warning, true};
  }
  if (state == "UNKNOWN") {
    if (reason == "REGISTRY_UNAVAILABLE") {
      return {bindingNeeded ? kBindNeeded : "Binding registry unreachable",
              "The Velmo ID binding could not be checked; it is checked again every minute.",
              Tone::warning, true};
    }
    // In the not-checked case, a needed binding also raises the tone from working to warning.
    return {bindingNeeded ? kBindNeeded : "Not checked yet",
            platformText("{This Mac} checks its Velmo ID binding once you bind it or join Velmo "
                         "Korvex."),
            bindingNeeded ? Tone::warning : Tone::working, true};
  }
  if (state == "NOT_CONFIGURED") {
    return {"Not configured on this network",
            "This network does not offer Velmo ID binding, so this node cannot be bound here.",
            Tone::working, false};
  }
  // An unrecognised state shows the raw state as headline and the raw reason, or "", as detail,
  // with no bind offered.
  return {state, reason, Tone::working, false};
}

// Rows come in a fixed order. "Binds" is always present, even with no capabilities, where it reads
// " on linux/amd64".
std::vector<FieldLine> linesOf(const NodeStatus::Owner& o, const TimeFormat& times) {
  std::vector<FieldLine> lines;
  if (o.registry && !o.registry->empty()) lines.push_back({"Binding registry", *o.registry});
  std::string binds;
  for (std::size_t i = 0; i < o.capabilities.size(); ++i) {
    // {"probe.v1", "relay.v2"} becomes "probe.v1, relay.v2".
    if (i > 0) binds += ", ";
    binds += o.capabilities[i];
  }
  lines.push_back({"Binds", binds + " on " + o.platform});
  if (o.ownership && !o.ownership->empty()) {
    std::string shows = *o.ownership;
    // The node status is added only after a non-empty ownership, never on its own.
    if (o.nodeStatus && !o.nodeStatus->empty()) shows += " · " + *o.nodeStatus;
    lines.push_back({"Registry shows", shows});
  }
  // A time of 0 or below counts as never checked and gets no row.
  if (o.checkedAt && *o.checkedAt >= 1)
    lines.push_back({"Last checked", localTime(*o.checkedAt, times)});
  return lines;
}

}  // namespace

bool isHttpsLink(std::string_view text) {
  constexpr std::string_view kScheme = "https://";
  if (text.substr(0, kScheme.size()) != kScheme) return false;
  const std::string_view rest = text.substr(kScheme.size());
  // The authority ends at the first '/', '?' or '#', or at the end of the text when find returns
  // npos.
  const std::size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
  const std::string_view authority = rest.substr(0, authorityEnd);
  bool hostOK = false;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    // For "[::1]:8443", close is 4 and the host between the brackets is "::1".
    hostOK = isIPv6Literal(authority.substr(1, close - 1));
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      // Only a ':' followed by a valid port may follow the closing bracket, so "[::1]x" is
      // refused.
      if (after.front() != ':' || !isPort(after.substr(1))) return false;
    }
  } else {
    // Without a ':' the whole authority is the host. User information such as "owner@" stays in
    // the host or port part and fails its check there.
    const std::size_t colon = authority.find(':');
    hostOK = isDnsName(authority.substr(0, colon));
    if (colon != std::string_view::npos && !isPort(authority.substr(colon + 1))) return false;
  }
  return hostOK && isUrlTail(rest.substr(authorityEnd));
}

std::optional<std::string> manageLinkOf(std::string_view bindingLink) {
  if (!isHttpsLink(bindingLink)) return std::nullopt;
  constexpr std::string_view kScheme = "https://";
  const std::string_view rest = bindingLink.substr(kScheme.size());
  const std::string_view authority =
      rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size()));
  return std::string(kScheme) + std::string(authority) + "/nodes/";
}

bool isCheckCode(std::string_view text) {
  if (text.size() != 9 || text[4] != '-') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i != 4 && !isUpperHex(text[i])) return false;
  }
  return true;
}

// If the node is not running or reports no owner block, the panel stays default apart from the two
// texts, even while a bind is pending. Otherwise the availability fields, the wording, the bind
// state and the rows are filled in that order.
OwnerPanel OwnerPanel::derive(const SupervisorState& supervisor,
                              const std::optional<NodeStatus>& status,
                              const std::optional<PendingBind>& pending, const TimeFormat& times) {
  OwnerPanel panel;
  // The supervisor and the document must both report running, and the document's state is compared
  // exactly.
  if (!supervisor.isRunning() || !status || status->state != "running") {
    panel.headline = "Starts with the node";
    panel.detail = "The owner binding is shown once the node is running.";
    return panel;
  }
  if (!status->owner) {
    panel.headline = "Not available in this node build";
    panel.detail = "The running node does not report an owner binding.";
    return panel;
  }
  const NodeStatus::Owner& o = *status->owner;
  panel.available = true;
  panel.state = o.state;
  // A link that fails the check is dropped, not repaired; no bind is then offered.
  if (o.bindingLink && isHttpsLink(*o.bindingLink)) panel.link = *o.bindingLink;

  // Only this exact upper-case join state and reason count as needing binding; any other pair
  // keeps the state's own headline.
  const bool bindingNeeded = status->contribution &&
                             status->contribution->join.state == "REQUIRES_ACTION" &&
                             status->contribution->join.reason == "OWNER_BINDING_REQUIRED";
  Wording wording = wordingOf(o, bindingNeeded);
  panel.headline = std::move(wording.headline);
  panel.detail = std::move(wording.detail);
  panel.tone = wording.tone;
  // Binding starts at the binding page: without a link there is nothing to offer.
  panel.offerBind = wording.offerBind && panel.link.has_value();

  // An empty binding ID counts as none.
  if (o.binding && !o.binding->empty()) panel.bindingID = *o.binding;
  // A new pending bind hides the last failure, and a failed action without an error text shows
  // nothing.
  if (!pending && o.action && o.action->state == "failed" && o.action->error) {
    panel.failure = "Confirm binding did not complete: " + *o.action->error;
  }
  if (pending) panel.busy = "Binding…";
  panel.lines = linesOf(o, times);
  return panel;
}

// Trims each end repeatedly with the Unicode-aware helpers, then applies the byte limit to what
// remains: " \n" plus 3500 'x' plus "\n " is accepted as the 3500 'x'. Inner text, line breaks
// included, is kept.
std::optional<std::string> OwnerPanel::cleanStatement(std::string_view text) {
  while (const std::size_t n = leadingSpace(text)) text.remove_prefix(n);
  while (const std::size_t n = trailingSpace(text)) text.remove_suffix(n);
  if (text.empty() || text.size() > kStatementLimit) return std::nullopt;
  return std::string(text);
}

std::optional<std::string> OwnerPanel::inspectLine(std::string_view id,
                                                   std::string_view statement) {
  const std::optional<std::string> cleaned = cleanStatement(statement);
  if (!cleaned) return std::nullopt;
  return buildCommandLine({{"id", id}, {"inspect", *cleaned}, {"v", kCommandSchema}});
}

std::optional<std::string> OwnerPanel::commandLine(std::string_view id, std::string_view statement,
                                                   std::string_view confirm) {
  const std::optional<std::string> cleaned = cleanStatement(statement);
  // A statement that cleans still gives none with a malformed check code.
  if (!cleaned || !isCheckCode(confirm)) return std::nullopt;
  return buildCommandLine(
      {{"bind", *cleaned}, {"confirm", confirm}, {"id", id}, {"v", kCommandSchema}});
}

std::vector<OwnerPanel::Step> OwnerPanel::steps() {
  return {
      {"Open Velmo ID", platformText("The binding page for {this Mac} opens in your browser.")},
      {"Sign in",
       "Sign in there with your wallet. The wallet stays in your browser and is never stored by "
       "this app."},
      {"Copy the binding request",
       "Choose Request binding, then Copy binding request on that page."},
      {"Paste it in Velmo Korvex",
       platformText("Return here and choose Paste binding request. {This Mac} checks it and "
                    "signs nothing yet.")},
      {"Verify the binding request",
       "This app shows your Velmo ID, the binding ID and the owner check code: compare them "
       "with your page."},
      {"Confirm binding",
       platformText("Only then does {this Mac} sign it, with its node key, which never leaves "
                    "{this Mac}.")},
  };
}

// Checks in a fixed order and stops at the first failure: a state other than "ready", then whether
// the request is for this node with every field a confirmation needs, then the owner's Velmo ID.
// The statement is stored as given, untrimmed.
std::variant<BindConfirmation, BindConfirmation::Refusal> BindConfirmation::from(
    const NodeStatus::Owner::Preview& preview, const std::string& statement,
    const std::optional<std::string>& ownNodeID) {
  // Exact comparison, so "Ready" is refused; the daemon's error, or "it is not valid", is quoted.
  if (preview.state != "ready") {
    return Refusal{platformText("{This Mac} did not accept that binding request: ") +
                   preview.error.value_or("it is not valid") + ". Nothing was signed."};
  }
  // An unknown NodeID, empty or not, never matches a request.
  const bool forThisNode = preview.node && preview.binding && preview.code &&
                           isCheckCode(*preview.code) && preview.expiresAt && ownNodeID &&
                           !ownNodeID->empty() && *ownNodeID == *preview.node;
  // A missing binding, code or expiry, or a malformed code, is also reported as not for this node.
  if (!forThisNode) {
    return Refusal{platformText("That binding request is not for {this Mac}. Nothing was signed.")};
  }
  if (!preview.velmoID || !isVelmoID(*preview.velmoID)) {
    return Refusal{
        "That binding request does not name its owner's Velmo ID. Nothing was signed. Request "
        "a new one on your binding page."};
  }
  // Optional fields fall back to 0, an empty list and empty strings; the required ones were
  // checked above, so dereferencing them is valid.
  return BindConfirmation{
      .id = preview.id,
      .statement = statement,
      .velmoID = *preview.velmoID,
      .nodeID = *preview.node,
      .bindingID = *preview.binding,
      .issuedAt = preview.issuedAt.value_or(0),
      .expiresAt = *preview.expiresAt,
      .roles = preview.capabilities.value_or(std::vector<std::string>{}),
      .platform = preview.platform.value_or(""),
      .environment = preview.env.value_or(""),
      .code = *preview.code,
  };
}

// duration_cast drops the fraction of a second. At 1 s 999 ms before expiry, one whole second is
// left, which rounds up to 1 min.
std::string BindConfirmation::expiresText(std::chrono::system_clock::time_point now,
                                          const TimeFormat& times) const {
  const std::int64_t second =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // The exact second of expiry already counts as expired.
  if (second >= expiresAt) return "Expired — request a new binding request on your binding page";
  // The difference of two 64-bit seconds needs 64 unsigned bits; rounding up by division
  // keeps it from overflowing.
  const std::uint64_t left =
      static_cast<std::uint64_t>(expiresAt) - static_cast<std::uint64_t>(second);
  // 61 seconds left gives 1 + 1 = 2 minutes, while exactly 60 gives 1.
  const std::uint64_t minutes = left / 60 + (left % 60 != 0 ? 1 : 0);
  return localTimeOfDay(expiresAt, times) + " (in " + std::to_string(minutes) + " min)";
}

}  // namespace vk
