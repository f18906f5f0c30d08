/*
 * Derives the summary cards for the contribution role from an optional node status and the release
 * tier. joinStateText maps each known join state to short text and a tone, looking further at the
 * network error or reason for two states. ContributionCard starts from defaults that stand when
 * there is no status or contribution data, then overwrites them from the report. CapabilityCard
 * reuses that derivation except in joined and active states.
 */
#include "desktop/core/cards.h"
#include "desktop/core/platform_words.h"

namespace vk {
namespace {

constexpr const char* kRole = "probe.v1";

struct StateAndTone {
  std::string state;
  Tone tone;
};

// States are matched as exact strings in order. An unrecognised state is shown verbatim with the
// working tone.
StateAndTone joinStateText(const NodeStatus::Contribution::Join& join) {
  const std::string& s = join.state;
  if (s == "NOT_JOINED") return {"Not joined", Tone::working};
  if (s == "JOINING") {
    if (join.network.error == "PLATFORM_NOT_OPEN") {
      return {platformText("Not open to {Mac} yet"), Tone::warning};
    }
    return {"Joining…", Tone::working};
  }
  if (s == "JOINED") return {"Joined", Tone::good};
  if (s == "ACTIVE") return {"Active", Tone::good};
  if (s == "PAUSED") return {"Paused", Tone::warning};
  if (s == "EXPIRED") return {"Membership lapsed — renews on the next step", Tone::warning};
  if (s == "REQUIRES_ACTION") {
    if (join.reason == "OWNER_BINDING_REQUIRED") {
      return {"Waiting for your Velmo ID binding", Tone::warning};
    }
    return {"Held by the network", Tone::warning};
  }
  if (s == "INELIGIBLE") return {"Not eligible on this network", Tone::bad};
  if (s == "ERROR") return {platformText("Error — check {this Mac's} date and time"), Tone::bad};
  return {s, Tone::working};
}

}  // namespace

ContributionCard ContributionCard::derive(const std::optional<NodeStatus>& status,
                                          ReleaseTier tier) {
  // Payout reads "Not enabled" for the product tier and "Disabled in DEV" for any other tier.
  // Nothing below replaces it, whatever the status reports.
  ContributionCard card{
      .role = kRole,
      .state = "Starts with the node",
      .tone = Tone::working,
      .verifiedWork = "—",
      .currentRound = "—",
      .payout = tier == ReleaseTier::product ? "Not enabled" : "Disabled in DEV",
      .thisNode = "Not joined",
  };
  if (!status || !status->contribution) return card;
  const NodeStatus::Contribution& contribution = *status->contribution;
  StateAndTone joined = joinStateText(contribution.join);
  card.state = std::move(joined.state);
  card.tone = joined.tone;
  card.verifiedWork = std::to_string(contribution.contribution.receipts.verified);
  // A round of 0 or below keeps the dash rather than showing a number.
  if (contribution.contribution.round >= 1) {
    card.currentRound = std::to_string(contribution.contribution.round);
  }
  // Membership text comes from NetworkCard, so this card and the network card word it alike.
  card.thisNode = NetworkCard::thisNodeOf(status);
  return card;
}

CapabilityCard CapabilityCard::derive(const std::optional<NodeStatus>& status, ReleaseTier tier) {
  if (status && status->contribution) {
    const std::string& s = status->contribution->join.state;
    // JOINED and ACTIVE both read "Active" here, where the contribution card says "Joined" or
    // "Active". Every other state takes the contribution card's text and tone.
    if (s == "JOINED" || s == "ACTIVE") return {kRole, "Active", Tone::good};
  }
  ContributionCard contribution = ContributionCard::derive(status, tier);
  return {kRole, std::move(contribution.state), contribution.tone};
}

}  // namespace vk
