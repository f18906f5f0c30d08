// A relay node's routes and the JSON shapes they speak around its signed records: the hello
// request and answer, and the answers of the descriptor, readiness and accounting routes.
// Plain values with their field lists for the codecs of json_fields.h; any thread.
#ifndef NODE_DPWIRE_RELAY_ANSWERS_H_
#define NODE_DPWIRE_RELAY_ANSWERS_H_

#include <string>
#include <string_view>
#include <vector>

#include "node/dpwire/accounting.h"
#include "node/dpwire/node_records.h"

namespace dpwire {

// The routes, appended to a relay's endpoint (http or https, as the directory lists it): the
// hello exchange (POST) and the three documents of the peer checks (GET). The accounting
// summary a node reads is the one of kAccountingNodeView.
inline constexpr std::string_view kHelloPath = "/v2/hello";
inline constexpr std::string_view kDescriptorPath = "/v2/descriptor";
inline constexpr std::string_view kReadyPath = "/v2/readyz";
inline constexpr std::string_view kAccountingPath = "/v2/accounting";
inline constexpr std::string_view kAccountingNodeView = "node";

// POST /v2/hello.
struct HelloRequest {
  std::string ClientNonce;
  std::vector<std::string> Profiles;

  template <class V>
  void Fields(V& v) {
    v.Field("client_nonce", ClientNonce);
    v.Field("profiles", Profiles);
  }
};

struct HelloAnswer {
  SignedHello Hello;

  template <class V>
  void Fields(V& v) {
    v.Field("hello", Hello);
  }
};

// GET /v2/descriptor.
struct DescriptorAnswer {
  SignedDescriptor Descriptor;

  template <class V>
  void Fields(V& v) {
    v.Field("descriptor", Descriptor);
  }
};

// GET /v2/readyz.
struct ReadyAnswer {
  std::string Status;

  template <class V>
  void Fields(V& v) {
    v.Field("status", Status);
  }
};

// GET /v2/accounting?view=node.
struct AccountingAnswer {
  SignedAccounting Accounting;

  template <class V>
  void Fields(V& v) {
    v.Field("accounting", Accounting);
  }
};

}  // namespace dpwire

#endif  // NODE_DPWIRE_RELAY_ANSWERS_H_
