// The registry configuration of a node: where its binding registry is, which network it is
// on, what it runs on and what it serves, and the HTTP client for the registry. A plain
// value; Validate is pure and may run on any thread.
#ifndef NODE_CANONICALNODE_NODEBIND_CONFIG_H_
#define NODE_CANONICALNODE_NODEBIND_CONFIG_H_

#include <memory>
#include <string>
#include <vector>

#include "node/base/error.h"
#include "node/httpclient/client.h"

namespace nodebind {

struct Config {
  std::string Registry;  // the registry address of the network preset
  std::string Env;       // "development", "staging" or "production"
  // "<os>/<arch>" of this node: buildinfo::kPlatform, never a value of another build.
  std::string Platform;
  std::vector<std::string> Capabilities;  // what this node serves, e.g. {"probe.v1"}
  // Shared by every request; none: each request makes a client with a 30-second time-out.
  std::shared_ptr<httpclient::Client> HTTP;
};

// The first failure of: RegistryOrigin(Registry)'s error; "the node's environment %q is not
// development, staging or production"; "the node must know its own platform" (platform
// "-"); ParsePlatform's error; "the node serves no capability: there is nothing to bind";
// ParseCapabilities's error.
base::Error Validate(const Config& cfg);

}  // namespace nodebind

#endif  // NODE_CANONICALNODE_NODEBIND_CONFIG_H_
