// Statements, keys and configurations for the binding tests: one node key from a fixed seed
// and a statement that passes every check for it. Test code only; each value belongs to the
// test that made it.
#ifndef NODE_CANONICALNODE_NODEBIND_NODEBIND_TESTUTIL_H_
#define NODE_CANONICALNODE_NODEBIND_NODEBIND_TESTUTIL_H_

#include <cstdint>
#include <memory>
#include <string>

#include "node/buildinfo/buildinfo.h"
#include "node/canonicalnode/binding.h"
#include "node/canonicalnode/nodebind/check.h"
#include "node/canonicalnode/nodebind/config.h"
#include "node/canonicalnode/registry_records.h"
#include "node/canonicalnode/signer.h"
#include "node/dpwire/json_fields.h"
#include "node/dpwire/sign_testutil.h"

namespace nodebind {

inline constexpr char kTestSeed[] =
    "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb";
inline constexpr char kTestVelmoID[] = "velmoid_01HZX3K8Q9V7M2N4P6R8S0T1W3";
inline constexpr char kOtherVelmoID[] = "velmoid_7ZQ4M1C9X2B8N5D3F6G0H7J4KP";
inline constexpr char kTestRegistry[] = "https://registry.velmo.example";
inline constexpr std::int64_t kTestIssuedAt = 1'700'000'000;

inline std::shared_ptr<const canonicalnode::Signer> testSigner(const char* seed = kTestSeed) {
  return dpwire::signerOfSeedHex(seed, &canonicalnode::NewEd25519Signer);
}

// A statement for node at audience that passes Check, CheckOwner (for kTestVelmoID) and
// signing at kTestIssuedAt, for the platform of this build.
inline canonicalnode::NodeBinding testStatement(const std::string& node,
                                                const std::string& audience = kTestRegistry) {
  canonicalnode::NodeBinding b;
  b.Env = "development";
  b.Audience = audience;
  b.Binding = "bnd_00112233445566778899aabbccddeeff";
  b.Nonce = "0x0123456789abcdef0123456789abcdef";
  b.Node = node;
  b.RootCommitment = rootCommitment(kTestVelmoID, b.Nonce);
  b.Platform = std::string(buildinfo::kPlatform);
  b.Class = "community_provider";
  b.Capabilities = {"probe.v1"};
  b.IssuedAt = kTestIssuedAt;
  b.ExpiresAt = kTestIssuedAt + 600;
  return b;
}

inline Config testConfig(std::shared_ptr<httpclient::Client> http = nullptr,
                         const std::string& registry = kTestRegistry) {
  return Config{
      registry, "development", std::string(buildinfo::kPlatform), {"probe.v1"}, std::move(http)};
}

// A registry record of id bound to its owner and active, as the registry answers it.
inline canonicalnode::PublicNode boundNode(const std::string& id) {
  canonicalnode::PublicNode pn;
  pn.NodeID = id;
  pn.Status = "active";
  pn.Ownership = "CANONICAL_BOUND";
  pn.OwnerBound = true;
  pn.Platform = std::string(buildinfo::kPlatform);
  pn.Class = "community_provider";
  pn.Capabilities = {{"probe.v1", "probe", "requested", "", true, 1}};
  return pn;
}

// The body {"node": pn}.
inline std::string nodeBody(const canonicalnode::PublicNode& pn) {
  return R"({"node":)" + dpwire::EncodeJSON(pn) + "}";
}

}  // namespace nodebind

#endif  // NODE_CANONICALNODE_NODEBIND_NODEBIND_TESTUTIL_H_
