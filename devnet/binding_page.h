// The devnet's binding page: at the preset's binding page it draws up a binding request for
// a node and a Velmo ID (a statement addressed to the binding registry, offered to it) and
// shows the line to copy and the check code to compare, as HTML for people and as JSON at
// "<page>/request" for tests. Thread-safe; requests are answered on the server's threads.
#ifndef DEVNET_BINDING_PAGE_H_
#define DEVNET_BINDING_PAGE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "devnet/binding_registry.h"
#include "devnet/control_plane.h"
#include "devnet/dev_server.h"
#include "node/base/error.h"
#include "node/canonicalnode/binding.h"

namespace devnet {

// Where the page serves, relative to its server: the page (also with a trailing "/", the
// form of the link a node prints) and its machine endpoint.
inline constexpr std::string_view kBindingPagePath = "/bind";
inline constexpr std::string_view kBindingRequestSuffix = "/request";

struct BindingPageOptions {
  std::string env = "development";
  std::string node_class = "community_provider";
  // Unix seconds; the system clock when empty. Called on the server's threads.
  std::function<std::int64_t()> now;
};

// What the page asks for: a node, its owner and what to bind. Empty platform: this build's
// platform; empty capabilities: probe.v1. form "json" writes the line as JSON, anything else
// as base64url JSON.
struct DrawRequest {
  std::string node;
  std::string velmo_id;
  std::string platform;
  std::vector<std::string> capabilities;
  std::string form;
};

struct DrawnRequest {
  canonicalnode::NodeBinding statement;
  std::string velmo_id;
  std::string line;        // what the user copies into the app
  std::string check_code;  // what the page shows to compare
};

class BindingPage {
 public:
  // On server's routes, offering every statement to registry; server must outlive the page,
  // the routes keep what they use of both alive.
  static std::unique_ptr<BindingPage> Attach(DevServer& server, BindingRegistry& registry,
                                             BindingPageOptions options = {});
  ~BindingPage();
  BindingPage(const BindingPage&) = delete;
  BindingPage& operator=(const BindingPage&) = delete;

  // BaseUrl of the server + "/bind": the preset's binding_page.
  std::string Url() const;

  // Draws up a request, offers its statement to the registry and returns it. Errors name
  // the field that is wrong ("devnet: …").
  base::Result<DrawnRequest> Draw(const DrawRequest& request);

  struct Core;

 private:
  BindingPage() = default;
  std::shared_ptr<Core> core_;
};

// A fresh Velmo ID: "velmoid_" and 26 random Crockford base32 characters.
base::Result<std::string> RandomVelmoID();

// Text made safe inside HTML elements and attribute values.
std::string HtmlEscape(std::string_view text);

// The binding registry and the binding page beside cp's control plane, where the presets
// of PresetValuesFor(cp) point: the registry at cp's origin, the page at "/bind", in cp's
// env. now gives Unix seconds (the system clock when empty). cp must outlive both.
struct OwnerBinding {
  std::unique_ptr<BindingRegistry> registry;
  std::unique_ptr<BindingPage> page;
};
OwnerBinding StartOwnerBinding(ControlPlane& cp, std::function<std::int64_t()> now = {});

}  // namespace devnet

#endif  // DEVNET_BINDING_PAGE_H_
