/*
 * Checks the Activity-tab rewording end to end: kind and message pairs through humanize, join
 * states through stateWord, the order and ids of timeline items, and clock under two time zones.
 * Many rows are near misses of a known phrase: wrong case, a missing word, an empty tail, or a
 * number that does not parse. These rows expect the message back only scrubbed.
 */
#include "desktop/core/activity_item.h"

#include <gtest/gtest.h>

#include <limits>

#include "desktop/core/testing/local_zone.h"
#include "desktop/core/utf8.h"

namespace vk {
namespace {

using ActivityClock = coretest::LocalZoneTest;

// Each kind's known phrases come first, then its boundary rows. The placeholders of platformText
// appear in these expectations as "this computer".
TEST(ActivityItemHumanize, KnownMessagesByKindAndFirstWords) {
  // kind and message are humanize's inputs; text is the exact line expected.
  const struct {
    std::string kind;
    std::string message;
    std::string text;
  } cases[] = {
      {"node", "Created this computer's node identity 0x12ab…cdef",
       "Node identity created on this computer"},
      {"node", "Loaded this computer's node identity 0x12ab…cdef", "Node started"},
      {"node", "Stopped", "Node stopped"},
      {"node", "stopped", "stopped"},
      {"node", "Stopped at last", "Stopped at last"},
      {"network", "Verified the signed directory of Velmo Devnet: generation 3, 2 admitted node(s)",
       "Network directory verified"},
      {"network", "Network connected", "Connected to Velmo Devnet"},
      {"network", "Network connecting", "Connecting to Velmo Devnet…"},
      {"network", "Network degraded: refresh failed",
       "Network refresh failed — using the last verified directory"},
      {"network", "Network stale: the directory expired",
       "Network directory expired — check the internet connection"},
      {"network", "Network unreachable: dial tcp 127.0.0.1:1: connection refused",
       "Velmo Devnet is unreachable — check the internet connection"},
      {"network", "Network refused: bad signature",
       "The network's answer did not verify — check this computer's date and time"},
      {"network", "Network ", "Network "},
      {"network", "Network exploded: admission lost", "Network exploded: joining lost"},
      {"network", "network connected", "network connected"},
      {"peer", "Verified 0x12ab…cdef (relay): signed descriptor, hello for 2 profile(s), ready",
       "Verified network member 0x12ab…cdef"},
      {"peer", "Verified   0x12ab…cdef  (relay)", "Verified network member 0x12ab…cdef"},
      {"peer", "Verified ", "Verified network member "},
      {"peer", "Could not fully verify 0x12ab…cdef: descriptor=mismatch ready=ready",
       "Could not fully verify network member 0x12ab…cdef"},
      {"peer", "Could not fully verify ::0x12ab…cdef:x",
       "Could not fully verify network member 0x12ab…cdef"},
      {"peer", "Could not fully verify ", "Could not fully verify network member "},
      {"peer", "0x12ab…cdef is no longer admitted",
       "Network member 0x12ab…cdef left the directory"},
      {"peer", "Verified 0x12ab…cdef is no longer admitted", "Verified network member 0x12ab…cdef"},
      {"peer", "Peer admitted node(s) changed", "Peer network member(s) changed"},
      {"contribution",
       "Found this node's existing probe.v1 contribution on the network (admitted until "
       "2026-03-01T09:15:02Z) — continuing it",
       "Existing probe.v1 contribution found — continuing it"},
      {"contribution",
       "Round 12: 4 assigned, 4 probed, 3 accepted with a signed receipt, 1 pending corroboration",
       "probe.v1 work verified (3 accepted)"},
      {"contribution",
       "Round 12: 4 assigned, 4 probed, 0 accepted with a signed receipt, 4 pending corroboration",
       "probe.v1 round: no work accepted"},
      {"contribution", "Round 12: 4 assigned, 4 probed, -2 accepted",
       "probe.v1 round: no work accepted"},
      {"contribution", "Round 12: +3 accepted", "probe.v1 work verified (3 accepted)"},
      {"contribution", "Round 12: many accepted", "Round 12: many accepted"},
      {"contribution", "Round 12: 1x accepted", "Round 12: 1x accepted"},
      {"contribution", "Round 12: +-3 accepted", "Round 12: +-3 accepted"},
      {"contribution", "Round 99999999999999999999 accepted",
       "Round 99999999999999999999 accepted"},
      {"contribution", "Round  accepted", "Round  accepted"},
      {"contribution", "Round 3: 1 admitted", "Round 3: 1 listed"},
      {"contribution", "Pause: PAUSED", "Pause: paused"},
      {"contribution", "Join Velmo Korvex: REQUIRES_ACTION (OWNER_BINDING_REQUIRED)",
       "Join Velmo Korvex: waiting for your Velmo ID binding"},
      {"contribution", "Join Velmo Korvex: REQUIRES_ACTION (OPERATOR_REVIEW)",
       "Join Velmo Korvex: held by the network"},
      {"contribution", "Join Velmo Korvex: EXPIRED (ADMISSION_EXPIRED)",
       "Join Velmo Korvex: membership lapsed"},
      {"contribution", "Resume: JOINING (RESUME_NOT_CONFIRMED)", "Resume: joining…"},
      {"contribution", "Leave Velmo Korvex: NOT_JOINED (LEAVE_NOT_CONFIRMED)",
       "Leave Velmo Korvex: not joined"},
      {"contribution", "Join Velmo Korvex: NOT_ADMITTED", "Join Velmo Korvex: not_listed"},
      {"contribution", "Join Velmo Korvex: ", "Join Velmo Korvex: "},
      {"contribution", "Pause did not complete: the step failed",
       "Pause did not complete — details under Diagnostics"},
      {"contribution", "Leave Velmo Korvex did not complete: control plane unreachable",
       "Leave Velmo Korvex did not complete — details under Diagnostics"},
      {"contribution", "Pausen: PAUSED", "Pausen: PAUSED"},
      {"contribution", "Join Velmo Korvex", "Join Velmo Korvex"},
      {"owner", "Bound this node to its owner's Velmo ID for probe.v1 (binding bind_01HZ)",
       "Bound to your Velmo ID (binding bind_01HZ)"},
      {"owner", "Bound this node to its owner's Velmo ID for probe.v1 (binding bind_01…",
       "Bound to your Velmo ID (binding bind_01)"},
      {"owner", "Bound this node to its owner's Velmo ID for probe.v1 (binding ",
       "Bound to your Velmo ID (binding )"},
      {"owner",
       "Binding request bind_01HZ checked; waiting for your confirmation (owner check code "
       "AB12-CD34)",
       "Binding request checked — waiting for your confirmation"},
      {"owner", "Binding request bind_01HZ checked", "Binding request bind_01HZ checked"},
      {"owner", "A binding request was refused before signing: the binding request has expired",
       "Binding request refused — nothing was signed"},
      {"owner", "Bind to your Velmo ID was refused before signing: not confirmed",
       "Binding request refused — nothing was signed"},
      {"owner", "Bind to your Velmo ID did not complete: registry timeout",
       "Velmo ID binding did not complete — details under Diagnostics"},
      {"owner", "The binding registry could not be read (REGISTRY_UNAVAILABLE)",
       "Velmo ID binding could not be checked — it is checked again every minute"},
      {"owner", "The binding registry shows this node bound to its owner's Velmo ID for probe.v1",
       "Velmo ID binding status checked"},
      {"owner", "Verified 0x12ab", "Verified 0x12ab"},
      {"Owner", "The binding registry shows x", "The binding registry shows x"},
      {"relay", "ADMISSION held; Admission and admission",
       "MEMBERSHIP held; Membership and joining"},
      {"", "", ""},
  };
  // Every row gets the same network name, so any "Velmo Devnet" in an expected text comes from the
  // network argument.
  for (const auto& c : cases) {
    const std::string text = ActivityItem::humanize(c.kind, c.message, "Velmo Devnet");
    // The kind and message are printed on failure so the failing row can be found in the table.
    EXPECT_EQ(text, c.text) << c.kind << ": " << c.message;
    // Guards the byte-level cut: trimming "bind_01…" must not leave part of "…" behind.
    EXPECT_TRUE(isValidUtf8(text)) << c.message;
  }
}

// Covers each named state, both REQUIRES_ACTION outcomes, and the fallback that lower-cases and
// scrubs any other word, including a non-ASCII one and an empty state.
TEST(ActivityItemStateWord, Table) {
  // reason counts only for REQUIRES_ACTION, and a match anywhere is enough, so the full
  // "REQUIRES_ACTION (OWNER_BINDING_REQUIRED)" reads as a binding wait.
  const struct {
    std::string state;
    std::string reason;
    std::string word;
  } cases[] = {
      {"JOINED", "", "joined"},
      {"ACTIVE", "", "contributing"},
      {"PAUSED", "PAUSE_NOT_CONFIRMED", "paused"},
      {"NOT_JOINED", "", "not joined"},
      {"JOINING", "", "joining…"},
      {"EXPIRED", "", "membership lapsed"},
      {"INELIGIBLE", "", "not eligible"},
      {"ERROR", "", "error"},
      {"REQUIRES_ACTION", "REQUIRES_ACTION (OWNER_BINDING_REQUIRED)",
       "waiting for your Velmo ID binding"},
      {"REQUIRES_ACTION", "OPERATOR_REVIEW", "held by the network"},
      {"REQUIRES_ACTION", "", "held by the network"},
      {"NOT_ADMITTED", "", "not_listed"},
      {"Admitted", "", "listed"},
      {"HIBERNATING", "", "hibernating"},
      {"joined", "", "joined"},
      {"ÉTAT_X", "", "État_x"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    // The state is printed on failure to name the row.
    EXPECT_EQ(ActivityItem::stateWord(c.state, c.reason), c.word) << c.state;
  }
}

// An empty list gives no items. Otherwise the last event comes first, and an unknown kind still
// yields an item whose text is the scrubbed message, with "admission" becoming "joining".
TEST(ActivityItemTimeline, NewestFirstEveryEventKept) {
  EXPECT_TRUE(ActivityItem::timeline({}, "Velmo Devnet").empty());
  const std::vector<NodeStatus::Event> events = {
      {1700000001, "node", "Loaded this computer's node identity 0x12ab…cdef"},
      {1700000002, "network", "Network connected"},
      {1700000003, "weird", "admission"},
  };
  // The network name passed here, "Velmo TEST", is the one the connected line quotes.
  const std::vector<ActivityItem> expected = {
      {1700000003, "joining", "admission"},
      {1700000002, "Connected to Velmo TEST", "Network connected"},
      {1700000001, "Node started", "Loaded this computer's node identity 0x12ab…cdef"},
  };
  EXPECT_EQ(ActivityItem::timeline(events, "Velmo TEST"), expected);
}

// Two identical events in one second stay as two items that share one id, which is why rows are
// kept apart by position.
TEST(ActivityItemTimeline, EqualEventsKeepBothItemsAndShareAnID) {
  const std::vector<ActivityItem> items = ActivityItem::timeline(
      {{1700000000, "node", "Stopped"}, {1700000000, "node", "Stopped"}}, "Velmo");
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].id(), "1700000000|Stopped");
  EXPECT_EQ(items[0].id(), items[1].id());
  // A negative time and a raw message containing "|" are joined as they stand.
  EXPECT_EQ((ActivityItem{-5, "x", "a|b"}.id()), "-5|a|b");
}

// 1700000000 is 22:13 UTC. The POSIX-style zone "UTC-2" is two hours east of UTC, so the same
// instant reads 00:13.
TEST_F(ActivityClock, IsTheLocalTimeOfDay) {
  EXPECT_EQ((ActivityItem{1700000000, "", ""}.clock()), "22:13");
  setZone("UTC-2");
  EXPECT_EQ((ActivityItem{1700000000, "", ""}.clock()), "00:13");
}

}  // namespace
}  // namespace vk
