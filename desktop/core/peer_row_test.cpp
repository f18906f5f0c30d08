/*
 * Tests PeerRow::derive on peers built by one helper, where only the class and hello map change.
 * One table-driven test covers the kind and verification words, and another covers the diagnostics
 * line.
 */
#include "desktop/core/peer_row.h"

#include <gtest/gtest.h>

namespace vk {
namespace {

// Fixes the id, endpoint, descriptor, clock and ready state and sets no round trip, so each case
// differs only in its class and hello map.
NodeStatus::Peer peer(std::string klass, std::map<std::string, std::string> hello) {
  NodeStatus::Peer p;
  p.nodeId = "0x885a1c1e7846";
  p.klass = std::move(klass);
  p.endpoint = "https://relay-1.example:8443";
  p.descriptor = "verified";
  p.hello = std::move(hello);
  p.clock = "ok";
  p.ready = "ready";
  return p;
}

// The last two cases expect a failed hello entry, or no hello entries at all, to leave a
// first-party peer not verified.
TEST(PeerRowDerive, KindAndVerifiedInWordsAndAsTheyAreHeard) {
  const struct {
    std::string klass;
    std::map<std::string, std::string> hello;
    PeerRow row;
  } cases[] = {
      {"velmo_first_party",
       {{"relay.v1", "verified"}},
       {"", "Velmo relay", true, "Verified", "Velmo relay, Verified", ""}},
      {"community",
       {{"relay.v1", "verified"}},
       {"", "Community relay", true, "Verified", "Community relay, Verified", ""}},
      // Any class not the first party's is a community relay.
      {"",
       {{"relay.v1", "verified"}},
       {"", "Community relay", true, "Verified", "Community relay, Verified", ""}},
      {"velmo_first_party",
       {{"relay.v1", "verified"}, {"probe.v1", "failed"}},
       {"", "Velmo relay", false, "Not verified", "Velmo relay, Not verified", ""}},
      {"velmo_first_party",
       {},
       {"", "Velmo relay", false, "Not verified", "Velmo relay, Not verified", ""}},
  };
  // Only the fields below are compared, so the empty id and diagnostics in the table's rows are
  // never checked.
  for (const auto& c : cases) {
    const PeerRow row = PeerRow::derive(peer(c.klass, c.hello));
    EXPECT_EQ(row.nodeId, "0x885a1c1e7846");
    EXPECT_EQ(row.kind, c.row.kind) << c.klass;
    EXPECT_EQ(row.verified, c.row.verified) << c.klass;
    EXPECT_EQ(row.verifiedText, c.row.verifiedText) << c.klass;
    EXPECT_EQ(row.spoken, c.row.spoken) << c.klass;
  }
}

TEST(PeerRowDerive, DiagnosticsLineWithTheRoundTripWhenMeasured) {
  NodeStatus::Peer p = peer("velmo_first_party", {{"relay.v1", "verified"}});
  EXPECT_EQ(PeerRow::derive(p).diagnostics,
            "descriptor verified · ready ready · clock ok · https://relay-1.example:8443");
  // Every shown field changes at once, so the second line proves each one is read from the peer
  // and not fixed.
  p.descriptor = "failed";
  p.ready = "not_ready";
  p.clock = "skewed";
  p.rttMs = 42;
  // The endpoint is appended as it stands, markup included, and the 42 ms part comes just before
  // it.
  p.endpoint = "<b>x</b>";
  EXPECT_EQ(PeerRow::derive(p).diagnostics,
            "descriptor failed · ready not_ready · clock skewed · 42 ms · <b>x</b>");
  // The hello map still holds a verified entry, yet the test expects a failed descriptor to leave
  // the row not verified.
  EXPECT_FALSE(PeerRow::derive(p).verified);
}

}  // namespace
}  // namespace vk
