/*
 * Checks VelmoIDCard::derive against whole expected cards, built from panels that differ only in
 * state, headline, tone and offerBind. It then follows a node status through OwnerPanel::derive
 * into the card, so the two derives must agree on the headline.
 */
#include "desktop/core/velmo_id_card.h"

#include <gtest/gtest.h>

#include "desktop/core/testing/plain_time_format.h"

namespace vk {
namespace {

// Only the end-to-end test uses it, and only as OwnerPanel::derive's time formatter.
const coretest::PlainTimeFormat kTimes;

using State = VelmoIDCard::State;

// Every panel built here is available, with the same detail and binding ID, so either value in an
// expected card shows which branch copied it.
OwnerPanel panel(std::string state, std::string headline, Tone tone, bool offerBind) {
  OwnerPanel p;
  p.available = true;
  p.state = std::move(state);
  p.headline = std::move(headline);
  p.detail = "the panel's detail";
  p.tone = tone;
  p.offerBind = offerBind;
  p.bindingID = "bind_01HZ";
  return p;
}

// A case's expected card fixes every field. For example, bound words {This Mac} as "This computer"
// and withholds Bind though the panel offers it. A bad tone on NOT_BOUND becomes working.
TEST(VelmoIDCardDerive, Table) {
  const std::string notConnected = "Bind your Velmo ID to establish ownership of this node.";
  const struct {
    const char* what;
    OwnerPanel owner;
    VelmoIDCard card;
  } cases[] = {
      {"bound",
       panel("BOUND", "Bound to a Velmo ID", Tone::good, true),
       {State::verified, "Verified",
        "This computer is bound to your Velmo ID for probe.v1. Manage Velmo ID shows your Velmo "
        "ID and this node on your Velmo Korvex dashboard.",
        Tone::good, false, "bind_01HZ"}},
      {"registry unreachable",
       panel("UNKNOWN", "Binding registry unreachable", Tone::warning, true),
       {State::waiting, "Checking…",
        "The binding registry could not be reached; it is asked again every minute.", Tone::warning,
        true, "bind_01HZ"}},
      {"registry unreachable, no link",
       panel("UNKNOWN", "Binding registry unreachable", Tone::warning, false),
       {State::waiting, "Checking…",
        "The binding registry could not be reached; it is asked again every minute.", Tone::warning,
        false, "bind_01HZ"}},
      {"unknown while binding is needed",
       panel("UNKNOWN", "Bind this node to your Velmo ID to contribute", Tone::warning, true),
       {State::notConnected, "Not connected", notConnected, Tone::warning, true, "bind_01HZ"}},
      {"not checked yet",
       panel("UNKNOWN", "Not checked yet", Tone::working, true),
       {State::notConnected, "Not connected", notConnected, Tone::working, true, "bind_01HZ"}},
      {"not bound",
       panel("NOT_BOUND", "Not bound", Tone::warning, false),
       {State::notConnected, "Not connected", notConnected, Tone::warning, false, "bind_01HZ"}},
      {"not bound, bad tone",
       panel("NOT_BOUND", "Not bound", Tone::bad, true),
       {State::notConnected, "Not connected", notConnected, Tone::working, true, "bind_01HZ"}},
      {"not ready",
       panel("NOT_READY", "Bound, but it cannot contribute", Tone::good, true),
       {State::needsAttention, "Bound — needs attention", "the panel's detail", Tone::warning, true,
        "bind_01HZ"}},
      {"not configured",
       panel("NOT_CONFIGURED", "Not configured on this network", Tone::working, true),
       {State::unavailable, "Not configured on this network", "the panel's detail", Tone::working,
        false, "bind_01HZ"}},
      {"a state this app does not know",
       panel("bound", "bound", Tone::good, true),
       {State::unavailable, "bound", "the panel's detail", Tone::working, false, "bind_01HZ"}},
  };
  // The defaulted == compares every field, and a failure names its case.
  for (const auto& c : cases) EXPECT_EQ(VelmoIDCard::derive(c.owner), c.card) << c.what;
}

// An unavailable panel wins over its BOUND state, and the card then carries no binding ID although
// the panel has one.
TEST(VelmoIDCardDerive, UnavailablePanelHidesEverythingButItsDetail) {
  OwnerPanel owner = panel("BOUND", "Bound to a Velmo ID", Tone::good, true);
  owner.available = false;
  owner.detail = "The owner binding is shown once the node is running.";
  EXPECT_EQ(VelmoIDCard::derive(owner),
            (VelmoIDCard{State::unavailable, "Starts with the node",
                         "The owner binding is shown once the node is running.", Tone::working,
                         false, std::nullopt}));
  // The card follows a derived panel end to end.
  NodeStatus status;
  // A running node whose owner is UNKNOWN because the registry is unavailable, with a binding
  // link, must reach the waiting branch with Bind offered. That holds only while
  // OwnerPanel::derive writes the headline the card compares against.
  status.state = "running";
  status.owner = NodeStatus::Owner{};
  status.owner->state = "UNKNOWN";
  status.owner->reason = "REGISTRY_UNAVAILABLE";
  status.owner->bindingLink = "https://bind.velmo.test/bind";
  const VelmoIDCard card = VelmoIDCard::derive(
      OwnerPanel::derive(SupervisorState::running(1), status, std::nullopt, kTimes));
  EXPECT_EQ(card.state, State::waiting);
  EXPECT_TRUE(card.offerBind);
}

}  // namespace
}  // namespace vk
