/*
 * Maps an owner panel onto the Velmo ID card by testing availability, then the panel's state
 * string, in order; the first match sets the title, detail, tone, whether Bind is offered and the
 * binding ID.
 */
#include "desktop/core/velmo_id_card.h"

#include "desktop/core/platform_words.h"

namespace vk {

VelmoIDCard VelmoIDCard::derive(const OwnerPanel& owner) {
  if (!owner.available) {
    return {State::unavailable, "Starts with the node", owner.detail, Tone::working, false,
            std::nullopt};
  }
  const std::string& state = owner.state;
  if (state == "BOUND") {
    return {State::verified,
            "Verified",
            platformText("{This Mac} is bound to your Velmo ID for probe.v1. Manage Velmo ID "
                         "shows your Velmo ID and this node on your Velmo Korvex dashboard."),
            Tone::good,
            false,
            owner.bindingID};
  }
  // Must stay ahead of the next branch, which also takes UNKNOWN: only this exact headline turns
  // an unknown state into waiting, so a reworded panel headline lands the card in not connected.
  if (state == "UNKNOWN" && owner.headline == "Binding registry unreachable") {
    return {State::waiting,
            "Checking…",
            "The binding registry could not be reached; it is asked again every minute.",
            Tone::warning,
            owner.offerBind,
            owner.bindingID};
  }
  // Only a warning tone carries over; any other, bad included, becomes working.
  if (state == "NOT_BOUND" || state == "UNKNOWN") {
    return {State::notConnected,
            "Not connected",
            "Bind your Velmo ID to establish ownership of this node.",
            owner.tone == Tone::warning ? Tone::warning : Tone::working,
            owner.offerBind,
            owner.bindingID};
  }
  if (state == "NOT_READY") {
    return {State::needsAttention, "Bound — needs attention", owner.detail,
            Tone::warning,         owner.offerBind,           owner.bindingID};
  }
  // Any other state, a lower-case spelling included, falls back to unavailable with the panel's
  // own headline and no Bind.
  return {State::unavailable, owner.headline, owner.detail, Tone::working, false, owner.bindingID};
}

}  // namespace vk
