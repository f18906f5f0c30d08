/*
 * Checks that the registry's node and capability records decode from JSON by their keys and types,
 * refuse values of the wrong JSON kind, and encode back with merged_into left out while it is
 * empty.
 */
#include "node/canonicalnode/registry_records.h"

#include <gtest/gtest.h>

#include <string>

#include "node/dpwire/json_fields.h"
#include "node/dpwire/strict_json.h"

namespace canonicalnode {
namespace {

// Two different NodIDs in the form the records carry; kNode passes Valid().
constexpr char kNode[] = "0x885adf9e89055fd37a956ba3d08d266e4f4306fb0613fbd1f2dbd46938d17846";
constexpr char kOther[] = "0xf1db7f52042f40783680fadd0522c660e481b874f891b564f4c3742ace312702";

TEST(RegistryRecordsTest, PublicNodeDecodes) {
  // The second capability has no plane, service_id, self_served or generation, so the strict
  // decoder must accept missing keys and leave those fields at their defaults.
  const std::string json = std::string(R"({"node_id":")") + kNode +
                           R"(","status":"active","ownership":"canonical","owner_bound":true,)"
                           R"("platform":"linux/amd64","class":"community_provider",)"
                           R"("merged_into":")" +
                           kOther +
                           R"(","capabilities":[{"capability":"probe.v1","plane":"probe",)"
                           R"("state":"admitted","service_id":"svc_1","self_served":true,)"
                           R"("generation":7},{"capability":"relay","state":"revoked"}]})";
  PublicNode node;
  base::Error err = dpwire::DecodeStrictJSON(json, &node);
  ASSERT_TRUE(err.ok()) << err.text();
  EXPECT_EQ(node.NodeID, kNode);
  EXPECT_TRUE(node.NodeID.Valid());
  EXPECT_EQ(node.Status, "active");
  EXPECT_EQ(node.Ownership, "canonical");
  EXPECT_TRUE(node.OwnerBound);
  EXPECT_EQ(node.Platform, "linux/amd64");
  EXPECT_EQ(node.Class, "community_provider");
  EXPECT_EQ(node.MergedInto, kOther);
  ASSERT_EQ(node.Capabilities.size(), 2u);
  const PublicCapability& probe = node.Capabilities[0];
  EXPECT_EQ(probe.Capability, "probe.v1");
  EXPECT_EQ(probe.Plane, "probe");
  // "admitted" counts as serving and "revoked" does not.
  EXPECT_TRUE(probe.State.Serving());
  EXPECT_EQ(probe.ServiceID, "svc_1");
  EXPECT_TRUE(probe.SelfServed);
  EXPECT_EQ(probe.Generation, 7);
  EXPECT_EQ(node.Capabilities[1].State, "revoked");
  EXPECT_FALSE(node.Capabilities[1].State.Serving());
  // The absent generation stays at its default of zero.
  EXPECT_EQ(node.Capabilities[1].Generation, 0);
}

TEST(RegistryRecordsTest, WrongKindsAreRefused) {
  PublicNode node;
  // A number for a text field, a fraction for an integer and a string for a bool are each refused.
  EXPECT_FALSE(dpwire::DecodeJSON(R"({"node_id":7})", &node).ok());
  EXPECT_FALSE(dpwire::DecodeJSON(R"({"capabilities":[{"generation":1.5}]})", &node).ok());
  EXPECT_FALSE(dpwire::DecodeJSON(R"({"owner_bound":"yes"})", &node).ok());
}

TEST(RegistryRecordsTest, MergedIntoLeftOutWhenEmpty) {
  PublicNode node;
  node.NodeID = kNode;
  node.Status = "active";
  // Fields come out in the order Fields lists them; empty texts and the empty list are still
  // written, but merged_into is not, because of kOmitEmpty.
  const std::string want = std::string(R"({"node_id":")") + kNode +
                           R"(","status":"active","ownership":"","owner_bound":false,)"
                           R"("platform":"","class":"","capabilities":[]})";
  EXPECT_EQ(dpwire::EncodeJSON(node), want);
  node.MergedInto = kOther;
  // Once set, merged_into is written.
  EXPECT_NE(dpwire::EncodeJSON(node).find(std::string(R"("merged_into":")") + kOther + "\""),
            std::string::npos);
}

}  // namespace
}  // namespace canonicalnode
