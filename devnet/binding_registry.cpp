/*
 * Simulates a binding registry on a DevServer with two routes: a GET node lookup and a POST that
 * completes a binding. The page offers statements keyed by binding id; a complete request is
 * checked against its offer and the node's signature, then becomes a PublicNode shaped by
 * BoundShape, and the offer is removed. Tests can set a fault per route, seed or forget nodes, and
 * read request and completion counts. All mutable state lives in Core under one mutex, and the
 * route lambdas hold Core so it outlives the registry object while the server keeps the routes.
 */
#include "devnet/binding_registry.h"

#include <ctime>
#include <map>
#include <mutex>
#include <utility>

#include "node/canonicalnode/nodebind/bind.h"
#include "node/canonicalnode/nodebind/registry_client.h"
#include "node/dpwire/json_fields.h"
#include "node/dpwire/keys.h"

namespace devnet {

struct BindingRegistry::Core {
  std::function<std::int64_t()> now;
  DevServer* server = nullptr;

  // Guards the maps, shape, faults and counters; now and server are set once, before the routes
  // are registered.
  mutable std::mutex mu;
  std::map<std::string, canonicalnode::PublicNode> nodes;
  std::map<std::string, canonicalnode::NodeBinding> offers;  // by binding id
  // Status, ownership and capability state copied into each node a complete request creates.
  BoundShape shape;
  RegistryFault node_fault = RegistryFault::kNone;
  RegistryFault complete_fault = RegistryFault::kNone;
  std::int64_t node_requests = 0;
  std::int64_t complete_requests = 0;
  std::int64_t completed = 0;

  void serveNode(const httplib::Request& req, httplib::Response& res);
  void serveComplete(const httplib::Request& req, httplib::Response& res);
  // True when fault answered the request.
  bool answerFault(RegistryFault fault, const httplib::Request& req, httplib::Response& res);
};

namespace {

// Always 200, with the node wrapped as {"node": ...}.
void writeNode(httplib::Response& res, const canonicalnode::PublicNode& node) {
  res.status = 200;
  res.set_content(R"({"node":)" + dpwire::EncodeJSON(node) + "}", "application/json");
}

// A node whose id is 64 'f' digits, returned whatever id was asked for.
canonicalnode::PublicNode anotherNode() {
  canonicalnode::PublicNode pn;
  pn.NodeID = "0x" + std::string(64, 'f');
  pn.Status = "active";
  pn.Ownership = "CANONICAL_BOUND";
  pn.OwnerBound = true;
  pn.Platform = "-";
  pn.Class = "unknown";
  return pn;
}

}  // namespace

// Returns false for kNone, and for kHang when Hold returns true, so the request then goes on to
// its normal answer.
bool BindingRegistry::Core::answerFault(RegistryFault fault, const httplib::Request& req,
                                        httplib::Response& res) {
  switch (fault) {
    case RegistryFault::kNone:
      return false;
    case RegistryFault::kNotFound:
      WriteErrorBody(res, 404, "NOT_FOUND", "unknown node");
      return true;
    case RegistryFault::kNotFoundEmpty:
      res.status = 404;
      return true;
    // The padding makes the body exactly kHugeNotFoundBytes long: the head, the pad, then the two
    // closing characters.
    case RegistryFault::kHugeNotFound: {
      const std::string head = R"({"code":"NOT_FOUND","pad":")";
      res.status = 404;
      res.set_content(head + std::string(kHugeNotFoundBytes - head.size() - 2, 'x') + "\"}",
                      "application/json");
      return true;
    }
    case RegistryFault::kAnotherNode:
      writeNode(res, anotherNode());
      return true;
    case RegistryFault::kRedirect:
      res.status = 302;
      // Points back at the same path and query on this server.
      res.set_header("Location", server->BaseUrl() + req.target);
      return true;
    case RegistryFault::kUnavailable:
      WriteErrorBody(res, 503, "UNAVAILABLE", "try again later");
      return true;
    case RegistryFault::kHang:
      if (server->Hold()) return false;
      WriteErrorBody(res, 503, "UNAVAILABLE", "shutting down");
      return true;
  }
  return false;
}

// The request is counted and the fault read under the lock, which is released before answerFault.
// A held request therefore blocks neither other requests nor the setters, and the lock is taken
// again for the lookup.
void BindingRegistry::Core::serveNode(const httplib::Request& req, httplib::Response& res) {
  RegistryFault fault;
  {
    std::lock_guard lock(mu);
    ++node_requests;
    fault = node_fault;
  }
  if (answerFault(fault, req, res)) return;
  const std::string id = req.get_param_value("node_id");
  std::lock_guard lock(mu);
  auto it = nodes.find(id);
  if (it == nodes.end()) {
    WriteErrorBody(res, 404, "NOT_FOUND", "unknown node");
    return;
  }
  writeNode(res, it->second);
}

void BindingRegistry::Core::serveComplete(const httplib::Request& req, httplib::Response& res) {
  RegistryFault fault;
  {
    std::lock_guard lock(mu);
    ++complete_requests;
    fault = complete_fault;
  }
  if (answerFault(fault, req, res)) return;

  nodebind::CompleteRequest body;
  // A body that fails to decode, or that names no binding, gets 400.
  if (dpwire::DecodeJSON(req.body, &body) || body.Binding.empty()) {
    WriteErrorBody(res, 400, "BAD_REQUEST", "the body is not a complete request");
    return;
  }
  std::lock_guard lock(mu);
  auto offer = offers.find(body.Binding);
  if (offer == offers.end()) {
    WriteErrorBody(res, 404, "UNKNOWN_BINDING", "no such binding is waiting");
    return;
  }
  const canonicalnode::NodeBinding& st = offer->second;
  // The checks run in order: unknown binding 404, other node 403, expired 409, bad signature 403.
  // Each failure leaves the offer in place.
  if (body.NodeID != st.Node) {
    WriteErrorBody(res, 403, "NODE_MISMATCH", "the binding names another node");
    return;
  }
  // Expiry includes the boundary: with ExpiresAt 1700000600, a clock reading 1700000600 already
  // returns 409.
  if (now() >= st.ExpiresAt) {
    WriteErrorBody(res, 409, "BINDING_EXPIRED", "the binding has expired");
    return;
  }
  base::Result<std::string> text = st.Canonical();
  base::Result<dpwire::PublicKey> key = dpwire::NodeKey(body.NodeID);
  // The node's key is derived from the claimed NodeID and checked against the canonical text the
  // page encoded.
  if (!text.ok() || !key.ok() || !key->Verify(*text, body.NodeSig)) {
    WriteErrorBody(res, 403, "BAD_SIGNATURE", "node_sig does not verify");
    return;
  }
  canonicalnode::PublicNode pn;
  pn.NodeID = st.Node;
  pn.Status = shape.status;
  pn.Ownership = shape.ownership;
  // OwnerBound is set only when the shape's ownership is exactly "CANONICAL_BOUND".
  pn.OwnerBound = shape.ownership == "CANONICAL_BOUND";
  pn.Platform = st.Platform;
  pn.Class = st.Class;
  for (const canonicalnode::Capability& c : st.Capabilities) {
    pn.Capabilities.push_back({c, "probe", shape.capability_state, "", true, 1});
  }
  // Replaces any node already stored under this id.
  nodes[pn.NodeID] = pn;
  // Removing the offer means a second complete for the same binding gets 404 UNKNOWN_BINDING.
  offers.erase(offer);
  ++completed;
  writeNode(res, pn);
}

namespace {

// now defaults to the system clock when empty.
std::shared_ptr<BindingRegistry::Core> attachCore(DevServer& server,
                                                  BindingRegistryOptions options) {
  auto core = std::make_shared<BindingRegistry::Core>();
  core->now = options.now ? std::move(options.now)
                          : [] { return static_cast<std::int64_t>(std::time(nullptr)); };
  core->server = &server;
  // The routes hold the core, so a request in flight never outlives what it reads.
  server.Handle(
      "GET", std::string(nodebind::kNodePath),
      [core](const httplib::Request& req, httplib::Response& res) { core->serveNode(req, res); });
  server.Handle("POST", std::string(nodebind::kCompletePath),
                [core](const httplib::Request& req, httplib::Response& res) {
                  core->serveComplete(req, res);
                });
  return core;
}

}  // namespace

// Starts a server of its own with the test CA; server_ points into own_server_.
base::Result<std::unique_ptr<BindingRegistry>> BindingRegistry::Start(
    const testsupport::TestCa& ca, BindingRegistryOptions options) {
  auto server = DevServer::Start(ca);
  if (!server.ok()) return server.error();
  std::unique_ptr<BindingRegistry> r(new BindingRegistry());
  r->own_server_ = std::move(*server);
  r->server_ = r->own_server_.get();
  r->core_ = attachCore(*r->server_, std::move(options));
  return r;
}

// Borrows the server; the caller keeps it running.
std::unique_ptr<BindingRegistry> BindingRegistry::Attach(DevServer& server,
                                                         BindingRegistryOptions options) {
  std::unique_ptr<BindingRegistry> r(new BindingRegistry());
  r->server_ = &server;
  r->core_ = attachCore(server, std::move(options));
  return r;
}

// Only a server this registry started is shut down. An attached server's routes still hold Core
// and keep answering.
BindingRegistry::~BindingRegistry() {
  if (own_server_) own_server_->Shutdown();
}

std::string BindingRegistry::Origin() const { return server_->BaseUrl(); }

void BindingRegistry::Offer(const canonicalnode::NodeBinding& statement) { Offerer()(statement); }

// The callable holds Core, so it stays usable after the registry is destroyed. A statement whose
// binding id is already offered replaces the earlier one.
std::function<void(const canonicalnode::NodeBinding&)> BindingRegistry::Offerer() const {
  std::shared_ptr<Core> core = core_;
  return [core](const canonicalnode::NodeBinding& statement) {
    std::lock_guard lock(core->mu);
    core->offers[statement.Binding] = statement;
  };
}

// The id is read before the move, and the node is stored under its own NodeID.
void BindingRegistry::SetNode(canonicalnode::PublicNode node) {
  std::lock_guard lock(core_->mu);
  const std::string id = node.NodeID;
  core_->nodes[id] = std::move(node);
}

void BindingRegistry::ForgetNode(const std::string& node_id) {
  std::lock_guard lock(core_->mu);
  core_->nodes.erase(node_id);
}

std::optional<canonicalnode::PublicNode> BindingRegistry::Node(const std::string& node_id) const {
  std::lock_guard lock(core_->mu);
  auto it = core_->nodes.find(node_id);
  if (it == core_->nodes.end()) return std::nullopt;
  return it->second;
}

void BindingRegistry::SetBoundShape(BoundShape shape) {
  std::lock_guard lock(core_->mu);
  core_->shape = std::move(shape);
}

void BindingRegistry::SetFault(RegistryRoute route, RegistryFault fault) {
  std::lock_guard lock(core_->mu);
  (route == RegistryRoute::kNode ? core_->node_fault : core_->complete_fault) = fault;
}

void BindingRegistry::ClearFaults() {
  std::lock_guard lock(core_->mu);
  core_->node_fault = core_->complete_fault = RegistryFault::kNone;
}

// Faulted requests are counted too, because the count is taken before the fault is answered.
std::int64_t BindingRegistry::Requests(RegistryRoute route) const {
  std::lock_guard lock(core_->mu);
  return route == RegistryRoute::kNode ? core_->node_requests : core_->complete_requests;
}

std::int64_t BindingRegistry::Completed() const {
  std::lock_guard lock(core_->mu);
  return core_->completed;
}

}  // namespace devnet
