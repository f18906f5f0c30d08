/*
 * Rewords node events for the Activity tab. humanize chooses a matcher by the event's kind. Each
 * matcher compares the opening words of the message with fixed phrases and returns the app's
 * sentence, or nothing. A message that no matcher takes passes through scrub. timeline applies
 * humanize to a whole event list in reverse order and keeps each raw message beside its text. No
 * state is held, and all matching is case-sensitive.
 */
#include "desktop/core/activity_item.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <optional>

#include "desktop/core/activity_text.h"
#include "desktop/core/local_time.h"
#include "desktop/core/platform_words.h"
#include "desktop/core/text_replace.h"

namespace vk {
namespace {

// The node's action labels, which its contribution messages begin with.
constexpr std::array<std::string_view, 4> kActionTitles = {"Join Velmo Korvex", "Pause", "Resume",
                                                           "Leave Velmo Korvex"};

// A prefix longer than text makes substr return the whole text, whose length then differs, so the
// result is false without a separate size check.
bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The pieces of `text` between `separator`s, empty pieces dropped.
std::vector<std::string_view> pieces(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    // find gives npos once no separator remains, and min turns that into "the rest of the text";
    // "::0x12ab…cdef:x" split on ':' gives "0x12ab…cdef" and "x".
    const std::size_t end = std::min(text.find(separator), text.size());
    // A leading or doubled separator gives a zero-length piece, which is skipped here.
    if (end > 0) out.push_back(text.substr(0, end));
    // Steps past the separator too, clamped so that the last piece empties text and ends the loop.
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return out;
}

std::string_view firstPiece(std::string_view text, char separator) {
  const std::vector<std::string_view> all = pieces(text, separator);
  // Empty when text is empty or holds only separators, so "Verified " still yields a line with
  // nothing after the label.
  return all.empty() ? std::string_view() : all.front();
}

// A decimal integer with an optional sign, or none.
std::optional<std::int64_t> decimal(std::string_view text) {
  std::string_view digits = text;
  // The sign is stripped only for the digit check, so "+-3" leaves "-3", fails, and the round line
  // passes through unreworded.
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  // from_chars takes a minus sign but no plus sign.
  if (text.front() == '+') text.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits beyond the int64 range, such as "99999999999999999999", give result_out_of_range and no
  // value.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// `text` without its last character, a whole UTF-8 sequence rather than its last byte.
std::string_view withoutLastCharacter(std::string_view text) {
  if (text.empty()) return text;
  // For "bind_01…" the three bytes of "…" end the text: end starts on its last continuation byte,
  // steps back twice to the lead byte, and the cut drops all three; for "bind_01HZ)" only ")"
  // goes.
  std::size_t end = text.size() - 1;
  // A character takes at most four bytes, however many stray continuation bytes precede.
  while (end > 0 && text.size() - end < 4 &&
         (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80) {
    --end;
  }
  return text.substr(0, end);
}

std::optional<std::string> nodeText(std::string_view message) {
  if (startsWith(message, "Created this")) {
    return platformText("Node identity created on {this Mac}");
  }
  // Only the exact word "Stopped" matches below; "stopped" or "Stopped at last" fall through to
  // scrub.
  if (startsWith(message, "Loaded this")) return "Node started";
  if (message == "Stopped") return "Node stopped";
  return std::nullopt;
}

std::optional<std::string> networkText(std::string_view message, std::string_view network) {
  if (startsWith(message, "Verified the signed directory")) return "Network directory verified";
  constexpr std::string_view kNetwork = "Network ";
  // Every later case tests just the word after "Network ", so extra text such as ": bad signature"
  // is ignored; an empty or unknown word gives nothing.
  if (!startsWith(message, kNetwork)) return std::nullopt;
  const std::string_view rest = message.substr(kNetwork.size());
  // Copied because a string literal cannot be joined to a string_view with +.
  const std::string name(network);
  if (startsWith(rest, "connected")) return "Connected to " + name;
  if (startsWith(rest, "connecting")) return "Connecting to " + name + "…";
  if (startsWith(rest, "degraded")) {
    return "Network refresh failed — using the last verified directory";
  }
  if (startsWith(rest, "stale")) return "Network directory expired — check the internet connection";
  if (startsWith(rest, "unreachable")) {
    return name + " is unreachable — check the internet connection";
  }
  if (startsWith(rest, "refused")) {
    return platformText("The network's answer did not verify — check {this Mac's} date and time");
  }
  return std::nullopt;
}

std::optional<std::string> peerText(std::string_view message) {
  constexpr std::string_view kVerified = "Verified ";
  constexpr std::string_view kPartly = "Could not fully verify ";
  constexpr std::string_view kGone = " is no longer admitted";
  // Tested before the suffix case, so "Verified X is no longer admitted" reads as a verification.
  if (startsWith(message, kVerified)) {
    return "Verified network member " +
           std::string(firstPiece(message.substr(kVerified.size()), ' '));
  }
  if (startsWith(message, kPartly)) {
    return "Could not fully verify network member " +
           std::string(firstPiece(message.substr(kPartly.size()), ':'));
  }
  if (endsWith(message, kGone)) {
    // The id left after removing the suffix is not passed through scrub.
    return "Network member " + replaceAll(message, kGone, "") + " left the directory";
  }
  return std::nullopt;
}

std::optional<std::string> roundText(std::string_view message) {
  constexpr std::string_view kAccepted = " accepted";
  // Found before the prefix test. The count is the last word before the first " accepted": "Round
  // 12: 4 assigned, 4 probed, 3 accepted with…" gives "3", while "Round  accepted" leaves only
  // "Round", which is no number.
  const std::size_t accepted = message.find(kAccepted);
  if (!startsWith(message, "Round ") || accepted == std::string_view::npos) return std::nullopt;
  const std::vector<std::string_view> words = pieces(message.substr(0, accepted), ' ');
  if (words.empty()) return std::nullopt;
  const std::optional<std::int64_t> count = decimal(words.back());
  if (!count) return std::nullopt;
  // Zero and negative counts, such as "-2 accepted", both read as no work.
  if (*count < 1) return "probe.v1 round: no work accepted";
  // to_string writes the parsed value, so "+3" comes out as "3".
  return "probe.v1 work verified (" + std::to_string(*count) + " accepted)";
}

std::optional<std::string> contributionText(std::string_view message) {
  if (startsWith(message, "Found this node's existing probe.v1 contribution")) {
    return "Existing probe.v1 contribution found — continuing it";
  }
  // Round lines are tried before the action titles.
  if (std::optional<std::string> round = roundText(message)) return round;
  for (const std::string_view title : kActionTitles) {
    const std::string name(title);
    // The failure form is tested first for each title; "Pausen: PAUSED" matches neither form of
    // "Pause" and passes through.
    if (startsWith(message, name + " did not complete")) {
      return name + " did not complete — details under Diagnostics";
    }
    const std::string prefix = name + ": ";
    if (startsWith(message, prefix)) {
      const std::string_view rest = message.substr(prefix.size());
      // The first word after ": " is the state and the whole remainder is the reason, so
      // "REQUIRES_ACTION (OWNER_BINDING_REQUIRED)" finds the binding reason; an empty remainder
      // gives "Join Velmo Korvex: ".
      return name + ": " + ActivityItem::stateWord(firstPiece(rest, ' '), rest);
    }
  }
  return std::nullopt;
}

std::optional<std::string> ownerText(std::string_view message) {
  constexpr std::string_view kBound =
      "Bound this node to its owner's Velmo ID for probe.v1 (binding ";
  if (startsWith(message, kBound)) {
    // The node closes the bracket itself; the id inside is kept as it wrote it.
    return "Bound to your Velmo ID (binding " +
           std::string(withoutLastCharacter(message.substr(kBound.size()))) + ")";
  }
  // Both tests are needed; "Binding request bind_01HZ checked" alone passes through.
  if (startsWith(message, "Binding request ") &&
      contains(message, "waiting for your confirmation")) {
    return "Binding request checked — waiting for your confirmation";
  }
  if (startsWith(message, "A binding request was refused before signing") ||
      startsWith(message, "Bind to your Velmo ID was refused before signing")) {
    return "Binding request refused — nothing was signed";
  }
  if (startsWith(message, "Bind to your Velmo ID did not complete")) {
    return "Velmo ID binding did not complete — details under Diagnostics";
  }
  if (startsWith(message, "The binding registry could not")) {
    return "Velmo ID binding could not be checked — it is checked again every minute";
  }
  if (startsWith(message, "The binding registry shows")) return "Velmo ID binding status checked";
  return std::nullopt;
}

}  // namespace

// to_string never writes "|", so the text before the first "|" is always the time, even when raw
// holds "|" as in "-5|a|b".
std::string ActivityItem::id() const { return std::to_string(at) + "|" + raw; }

std::string ActivityItem::clock() const { return localClock(at); }

std::vector<ActivityItem> ActivityItem::timeline(const std::vector<NodeStatus::Event>& events,
                                                 std::string_view network) {
  std::vector<ActivityItem> items;
  // One item per event, so a single allocation suffices.
  items.reserve(events.size());
  // Walking backwards puts the list's last event first.
  for (auto event = events.rbegin(); event != events.rend(); ++event) {
    items.push_back({event->at, humanize(event->kind, event->message, network), event->message});
  }
  return items;
}

std::string ActivityItem::humanize(std::string_view kind, std::string_view message,
                                   std::string_view network) {
  std::optional<std::string> text;
  if (kind == "node") {
    text = nodeText(message);
  } else if (kind == "network") {
    text = networkText(message, network);
  } else if (kind == "peer") {
    text = peerText(message);
  } else if (kind == "contribution") {
    text = contributionText(message);
  } else if (kind == "owner") {
    text = ownerText(message);
  }
  // Unknown kinds, such as "Owner" with a capital, and known kinds whose message matched nothing
  // both reach scrub.
  return text ? *text : scrub(message);
}

std::string ActivityItem::stateWord(std::string_view state, std::string_view reason) {
  if (state == "JOINED") return "joined";
  if (state == "ACTIVE") return "contributing";
  if (state == "PAUSED") return "paused";
  if (state == "NOT_JOINED") return "not joined";
  if (state == "JOINING") return "joining…";
  if (state == "EXPIRED") return "membership lapsed";
  if (state == "INELIGIBLE") return "not eligible";
  if (state == "ERROR") return "error";
  // This is the only state whose word depends on reason; the reason may appear anywhere in the
  // text.
  if (state == "REQUIRES_ACTION") {
    return contains(reason, "OWNER_BINDING_REQUIRED") ? "waiting for your Velmo ID binding"
                                                      : "held by the network";
  }
  // Any other state is lower-cased in ASCII only; UTF-8 bytes stay as they are, so "ÉTAT_X"
  // becomes "État_x".
  std::string lower(state);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // Lower-casing comes first, so "NOT_ADMITTED" becomes "not_admitted", and scrub's "admitted"
  // rule yields "not_listed" rather than NOT_A_MEMBER.
  return scrub(lower);
}

}  // namespace vk
