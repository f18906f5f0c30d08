// The devnet's binding registry: an HTTPS double on 127.0.0.1 that keeps a record per node,
// takes a completed binding only with the node's valid signature over a statement the
// binding page offered, counts requests and answers with faults that tests script. Every
// method is thread-safe; requests are answered on the server's threads.
#ifndef DEVNET_BINDING_REGISTRY_H_
#define DEVNET_BINDING_REGISTRY_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "devnet/dev_server.h"
#include "node/base/error.h"
#include "node/canonicalnode/binding.h"
#include "node/canonicalnode/registry_records.h"
#include "testsupport/test_ca.h"

namespace devnet {

enum class RegistryRoute { kNode, kComplete };

enum class RegistryFault {
  kNone,
  // 404 {"code":"NOT_FOUND"}, whatever the registry holds.
  kNotFound,
  // 404 with an empty body.
  kNotFoundEmpty,
  // 404 {"code":"NOT_FOUND",…} padded to kHugeNotFoundBytes: above what a node reads of a 404.
  kHugeNotFound,
  // 200 with a bound record of another node.
  kAnotherNode,
  // 302 to the same path, empty body.
  kRedirect,
  // 503 {"code":"UNAVAILABLE"}.
  kUnavailable,
  // Held until ReleaseHeld (then answered as usual) or shutdown (503).
  kHang,
};

inline constexpr std::size_t kHugeNotFoundBytes = 5000;

// What a node's record shows once a binding completes.
struct BoundShape {
  std::string ownership = "CANONICAL_BOUND";
  std::string status = "active";
  std::string capability_state = "requested";
};

struct BindingRegistryOptions {
  // Unix seconds; the system clock when empty. Called on the server's threads.
  std::function<std::int64_t()> now;
};

class BindingRegistry {
 public:
  // On a server of its own with a certificate of ca, which must outlive the registry.
  static base::Result<std::unique_ptr<BindingRegistry>> Start(const testsupport::TestCa& ca,
                                                              BindingRegistryOptions options = {});
  // On server's routes (beside the control plane, say); server must outlive the registry.
  // The routes keep the records they serve alive, so a request may outlast the registry.
  static std::unique_ptr<BindingRegistry> Attach(DevServer& server,
                                                 BindingRegistryOptions options = {});
  // Stops the server when it is the registry's own.
  ~BindingRegistry();
  BindingRegistry(const BindingRegistry&) = delete;
  BindingRegistry& operator=(const BindingRegistry&) = delete;

  // "https://127.0.0.1:<port>": the preset's registry and the statements' audience.
  std::string Origin() const;
  DevServer& server() { return *server_; }

  // A statement the binding page drew up; a complete request for its binding id is taken
  // once, with the node's signature over its canonical text, before it expires.
  void Offer(const canonicalnode::NodeBinding& statement);
  // Offer as a function that keeps the records alive, for routes that outlive this object.
  std::function<void(const canonicalnode::NodeBinding&)> Offerer() const;

  // Records, by NodeID.
  void SetNode(canonicalnode::PublicNode node);
  void ForgetNode(const std::string& node_id);
  std::optional<canonicalnode::PublicNode> Node(const std::string& node_id) const;
  void SetBoundShape(BoundShape shape);

  void SetFault(RegistryRoute route, RegistryFault fault);
  void ClearFaults();

  // Requests that arrived on the route (held ones included), and bindings recorded.
  std::int64_t Requests(RegistryRoute route) const;
  std::int64_t Completed() const;

  // See DevServer.
  void ReleaseHeld() { server_->ReleaseHeld(); }
  bool WaitHeld(std::size_t n, std::chrono::milliseconds limit) const {
    return server_->WaitHeld(n, limit);
  }

  struct Core;

 private:
  BindingRegistry() = default;

  std::shared_ptr<Core> core_;
  DevServer* server_ = nullptr;
  // Last, so it stops (and its handlers end) before the rest goes away.
  std::unique_ptr<DevServer> own_server_;
};

}  // namespace devnet

#endif  // DEVNET_BINDING_REGISTRY_H_
