// The binding registry's view of a node and of its capabilities, as the registry client
// decodes them. JSON keys and types only: the client decides what to trust. Plain values
// owned by one thread.
#ifndef NODE_CANONICALNODE_REGISTRY_RECORDS_H_
#define NODE_CANONICALNODE_REGISTRY_RECORDS_H_

#include <cstdint>
#include <vector>

#include "node/canonicalnode/identity.h"
#include "node/dpwire/json_fields.h"

namespace canonicalnode {

struct PublicCapability {
  canonicalnode::Capability Capability;
  canonicalnode::Plane Plane;
  CapabilityState State;
  canonicalnode::ServiceID ServiceID;
  bool SelfServed = false;
  std::int64_t Generation = 0;

  template <class V>
  void Fields(V& v) {
    v.Field("capability", Capability);
    v.Field("plane", Plane);
    v.Field("state", State);
    v.Field("service_id", ServiceID);
    v.Field("self_served", SelfServed);
    v.Field("generation", Generation);
  }
};

struct PublicNode {
  canonicalnode::NodeID NodeID;
  NodeStatus Status;
  Canonicalization Ownership;
  bool OwnerBound = false;
  canonicalnode::Platform Platform;
  canonicalnode::Class Class;
  canonicalnode::NodeID MergedInto;  // empty unless the node was merged into another
  std::vector<PublicCapability> Capabilities;

  template <class V>
  void Fields(V& v) {
    v.Field("node_id", NodeID);
    v.Field("status", Status);
    v.Field("ownership", Ownership);
    v.Field("owner_bound", OwnerBound);
    v.Field("platform", Platform);
    v.Field("class", Class);
    v.Field("merged_into", MergedInto, dpwire::kOmitEmpty);
    v.Field("capabilities", Capabilities);
  }
};

}  // namespace canonicalnode

#endif  // NODE_CANONICALNODE_REGISTRY_RECORDS_H_
