/*
 * Checks the display cards against hand-built status documents. The network card is checked for
 * name, state, tone, directory, member count and note. The join-state table is read by the
 * network, contribution and capability cards, and the contribution card's work, round and payout
 * lines are checked too. One builder makes only the network block and another adds a contribution
 * block with a join state, so each row changes only the fields under test.
 */
#include "desktop/core/cards.h"

#include <gtest/gtest.h>

#include "desktop/core/testing/plain_time_format.h"

namespace vk {
namespace {

// One time format is shared by every derive call, so lastChecked can be compared with localTime
// given the same format.
const coretest::PlainTimeFormat kTimes;

// The note that a connected or degraded network shows when its member count is zero; other states
// show none, whatever the count.
constexpr const char* kEmptyNote =
    "No other nodes are currently listed. Your node can remain connected and will refresh "
    "automatically.";

// A running node on the development network named "Velmo Devnet"; admitted defaults to 3 so that
// the empty-network note stays off unless a row asks for zero.
NodeStatus withNetwork(std::string state, std::int64_t admitted = 3) {
  NodeStatus s;
  s.state = "running";
  s.network.name = "Velmo Devnet";
  s.network.env = "development";
  s.network.state = std::move(state);
  s.network.admittedNodes = admitted;
  return s;
}

// A connected network plus a contribution block. reason is the join's own reason and networkError
// is the join's network error; the cards read the two apart, as the JOINING rows show.
NodeStatus withJoin(std::string state, std::string reason = "", std::string networkError = "") {
  NodeStatus s = withNetwork("connected");
  NodeStatus::Contribution c;
  c.join.state = std::move(state);
  c.join.reason = std::move(reason);
  c.join.network.error = std::move(networkError);
  s.contribution = c;
  return s;
}

// With no status the card shows its waiting texts, and only the name varies: "Velmo DEV" in the
// dev preview and "Velmo Korvex" in the product, unless a preset name is given.
TEST(NetworkCardDerive, WithoutAStatus) {
  const NetworkCard preview{"Velmo DEV", "Connecting…", Tone::working,  "Not checked yet", "—",
                            "—",         "Not joined",  "Not required", std::nullopt};
  EXPECT_EQ(NetworkCard::derive(std::nullopt, std::nullopt, ReleaseTier::devPreview, kTimes),
            preview);
  NetworkCard product = preview;
  product.name = "Velmo Korvex";
  EXPECT_EQ(NetworkCard::derive(std::nullopt, std::nullopt, ReleaseTier::product, kTimes), product);
  NetworkCard named = preview;
  named.name = "Velmo Devnet";
  EXPECT_EQ(NetworkCard::derive(std::nullopt, "Velmo Devnet", ReleaseTier::product, kTimes), named);
}

// An empty preset name also skips the status name and goes straight to the environment word. Known
// environments map to fixed names, an unknown one is shown as written, and an empty one as "—".
TEST(NetworkCardDerive, NameIsThePresetNameThenTheStatusNameThenTheEnvironment) {
  const struct {
    std::optional<std::string> presetName;
    std::string statusName;
    std::string env;
    std::string name;
  } cases[] = {
      {"Preset Net", "Status Net", "development", "Preset Net"},
      {std::nullopt, "Status Net", "development", "Status Net"},
      {"", "Status Net", "test", "Velmo TEST"},
      {std::nullopt, "", "test", "Velmo TEST"},
      {std::nullopt, "", "development", "Velmo DEV"},
      {std::nullopt, "", "production", "Velmo"},
      {std::nullopt, "", "staging", "staging"},
      {std::nullopt, "", "", "—"},
  };
  for (const auto& c : cases) {
    NodeStatus s = withNetwork("connected");
    s.network.name = c.statusName;
    s.network.env = c.env;
    EXPECT_EQ(NetworkCard::derive(s, c.presetName, ReleaseTier::product, kTimes).name, c.name)
        << c.statusName << "/" << c.env;
  }
}

// States match in lower case only, so "CONNECTED" falls to the connecting texts. The member count
// shows only when connected or degraded, and "—" otherwise, even when the status reports 7.
TEST(NetworkCardDerive, StateToneDirectoryMembersAndNote) {
  const struct {
    std::string state;
    std::int64_t admitted;
    std::string cardState;
    Tone tone;
    std::string directory;
    std::string members;
    std::optional<std::string> note;
  } cases[] = {
      {"connected", 3, "Connected", Tone::good, "Verified", "3", std::nullopt},
      {"connected", 0, "Connected", Tone::good, "Verified", "0", kEmptyNote},
      {"degraded", 0, "Connected (refresh failed)", Tone::warning, "Verified (last refresh failed)",
       "0", kEmptyNote},
      {"degraded", 12, "Connected (refresh failed)", Tone::warning,
       "Verified (last refresh failed)", "12", std::nullopt},
      {"stale", 7, "Not connected", Tone::bad, "Expired — check the internet connection", "—",
       std::nullopt},
      {"refused", 0, "Not connected", Tone::bad,
       "Did not verify — check this computer's date and time", "—", std::nullopt},
      {"unreachable", 0, "Unreachable", Tone::bad, "Not reachable — check the internet connection",
       "—", std::nullopt},
      {"connecting", 0, "Connecting…", Tone::working, "Not checked yet", "—", std::nullopt},
      {"CONNECTED", 3, "Connecting…", Tone::working, "Not checked yet", "—", std::nullopt},
  };
  for (const auto& c : cases) {
    const NetworkCard card = NetworkCard::derive(withNetwork(c.state, c.admitted), std::nullopt,
                                                 ReleaseTier::product, kTimes);
    EXPECT_EQ(card.state, c.cardState) << c.state;
    EXPECT_EQ(card.tone, c.tone) << c.state;
    EXPECT_EQ(card.directory, c.directory) << c.state;
    EXPECT_EQ(card.members, c.members) << c.state;
    EXPECT_EQ(card.emptyNote, c.note) << c.state;
  }
}

// A zero lastOkAt reads "—"; any other value is formatted by localTime with the same format the
// card got.
TEST(NetworkCardDerive, LastCheckedIsTheLastVerifiedTime) {
  NodeStatus s = withNetwork("connected");
  EXPECT_EQ(NetworkCard::derive(s, std::nullopt, ReleaseTier::product, kTimes).lastChecked, "—");
  s.network.lastOkAt = 1'700'000'000;
  EXPECT_EQ(NetworkCard::derive(s, std::nullopt, ReleaseTier::product, kTimes).lastChecked,
            localTime(1'700'000'000, kTimes));
}

// The join table, read by the network card, the contribution card and the capability card.
TEST(Cards, FollowTheJoinState) {
  // Notable rows: JOINED reads "Joined" on the contribution card but "Active" on the capability
  // card. PLATFORM_NOT_OPEN counts only as the join's network error. Review reasons count only
  // under REQUIRES_ACTION. Unknown or lower-case states pass through as written with the working
  // tone.
  const struct {
    const char* what;
    std::optional<NodeStatus> status;
    std::string thisNode;
    std::string manualApproval;
    std::string contribution;
    Tone tone;
    std::string capability;
    Tone capabilityTone;
  } cases[] = {
      {"no status", std::nullopt, "Not joined", "Not required", "Starts with the node",
       Tone::working, "Starts with the node", Tone::working},
      {"no contribution block", withNetwork("connected"), "Not joined", "Not required",
       "Starts with the node", Tone::working, "Starts with the node", Tone::working},
      {"NOT_JOINED", withJoin("NOT_JOINED"), "Not joined", "Not required", "Not joined",
       Tone::working, "Not joined", Tone::working},
      {"JOINING, not open", withJoin("JOINING", "", "PLATFORM_NOT_OPEN"),
       "Waiting for the network to open to Linux", "Not required", "Not open to Linux yet",
       Tone::warning, "Not open to Linux yet", Tone::warning},
      {"JOINING", withJoin("JOINING", "PLATFORM_NOT_OPEN", "timeout"), "Joining…", "Not required",
       "Joining…", Tone::working, "Joining…", Tone::working},
      {"JOINED", withJoin("JOINED"), "Self-joined", "Not required", "Joined", Tone::good, "Active",
       Tone::good},
      {"ACTIVE", withJoin("ACTIVE"), "Self-joined", "Not required", "Active", Tone::good, "Active",
       Tone::good},
      {"PAUSED", withJoin("PAUSED"), "Self-joined · paused", "Not required", "Paused",
       Tone::warning, "Paused", Tone::warning},
      {"EXPIRED", withJoin("EXPIRED"), "Not joined", "Not required",
       "Membership lapsed — renews on the next step", Tone::warning,
       "Membership lapsed — renews on the next step", Tone::warning},
      {"binding required", withJoin("REQUIRES_ACTION", "OWNER_BINDING_REQUIRED"),
       "Waiting for your Velmo ID binding", "Not required", "Waiting for your Velmo ID binding",
       Tone::warning, "Waiting for your Velmo ID binding", Tone::warning},
      {"operator review", withJoin("REQUIRES_ACTION", "OPERATOR_REVIEW"), "Not joined",
       "Held for review by the network", "Held by the network", Tone::warning,
       "Held by the network", Tone::warning},
      {"awaiting approval", withJoin("REQUIRES_ACTION", "AWAITING_OPERATOR_APPROVAL"), "Not joined",
       "Held for review by the network", "Held by the network", Tone::warning,
       "Held by the network", Tone::warning},
      {"review asked outside REQUIRES_ACTION", withJoin("JOINING", "OPERATOR_REVIEW"), "Joining…",
       "Not required", "Joining…", Tone::working, "Joining…", Tone::working},
      {"INELIGIBLE", withJoin("INELIGIBLE"), "Not joined", "Not required",
       "Not eligible on this network", Tone::bad, "Not eligible on this network", Tone::bad},
      {"ERROR", withJoin("ERROR"), "Not joined", "Not required",
       "Error — check this computer's date and time", Tone::bad,
       "Error — check this computer's date and time", Tone::bad},
      {"unknown state", withJoin("RETIRED"), "Not joined", "Not required", "RETIRED", Tone::working,
       "RETIRED", Tone::working},
      {"lower-case state", withJoin("joined"), "Not joined", "Not required", "joined",
       Tone::working, "joined", Tone::working},
  };
  // Every row goes through all three derives, and the contribution card must repeat the network
  // card's this-node line.
  for (const auto& c : cases) {
    const NetworkCard network =
        NetworkCard::derive(c.status, std::nullopt, ReleaseTier::product, kTimes);
    EXPECT_EQ(network.thisNode, c.thisNode) << c.what;
    EXPECT_EQ(network.manualApproval, c.manualApproval) << c.what;
    const ContributionCard contribution = ContributionCard::derive(c.status, ReleaseTier::product);
    EXPECT_EQ(contribution.state, c.contribution) << c.what;
    EXPECT_EQ(contribution.tone, c.tone) << c.what;
    EXPECT_EQ(contribution.thisNode, c.thisNode) << c.what;
    // The role stays probe.v1 in every row, including those with no status.
    EXPECT_EQ(contribution.role, "probe.v1");
    EXPECT_EQ(CapabilityCard::derive(c.status, ReleaseTier::product),
              (CapabilityCard{"probe.v1", c.capability, c.capabilityTone}))
        << c.what;
  }
}

// Without a contribution block the payout line depends only on the tier: "Disabled in DEV" in the
// dev preview and "Not enabled" in the product.
TEST(ContributionCardDerive, WithoutAContributionBlock) {
  EXPECT_EQ(ContributionCard::derive(std::nullopt, ReleaseTier::devPreview),
            (ContributionCard{"probe.v1", "Starts with the node", Tone::working, "—", "—",
                              "Disabled in DEV", "Not joined"}));
  EXPECT_EQ(ContributionCard::derive(withNetwork("connected"), ReleaseTier::product),
            (ContributionCard{"probe.v1", "Starts with the node", Tone::working, "—", "—",
                              "Not enabled", "Not joined"}));
}

// Verified work is shown even at zero, while a round of zero or less reads "—".
TEST(ContributionCardDerive, WorkRoundAndPayout) {
  const struct {
    std::int64_t verified;
    std::int64_t round;
    std::string verifiedWork;
    std::string currentRound;
  } cases[] = {
      {0, 0, "0", "—"},
      {0, 1, "0", "1"},
      {42, 9, "42", "9"},
      {3, -1, "3", "—"},
  };
  for (const auto& c : cases) {
    NodeStatus s = withJoin("ACTIVE");
    // withJoin always sets the contribution optional, so the arrow access here has a value.
    s.contribution->contribution.receipts.verified = c.verified;
    s.contribution->contribution.round = c.round;
    // The payout line never follows the document.
    s.contribution->contribution.payout.enabled = true;
    s.contribution->join.payoutEnabled = true;
    const ContributionCard card = ContributionCard::derive(s, ReleaseTier::devPreview);
    EXPECT_EQ(card.verifiedWork, c.verifiedWork) << c.verified;
    EXPECT_EQ(card.currentRound, c.currentRound) << c.round;
    EXPECT_EQ(card.payout, "Disabled in DEV");
    EXPECT_EQ(ContributionCard::derive(s, ReleaseTier::product).payout, "Not enabled");
  }
}

}  // namespace
}  // namespace vk
