// The devnet's control plane: an HTTPS double on 127.0.0.1 that serves the signed relay
// directory and candidate list the node follows, from a state that tests script while it
// serves, with faults chosen per document. Every method is thread-safe; requests are
// answered on the server's threads.
#ifndef DEVNET_CONTROL_PLANE_H_
#define DEVNET_CONTROL_PLANE_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "devnet/dev_server.h"
#include "devnet/signing_keys.h"
#include "node/base/error.h"
#include "node/dpwire/directory.h"
#include "testsupport/test_ca.h"

namespace devnet {

// Where the node fetches the two documents, relative to the control plane's base URL.
inline constexpr std::string_view kDirectoryPath = "/v2/directory";
inline constexpr std::string_view kCandidatesQuery = "?view=candidates";

// Size of the kHuge answer: above the 4 MiB the node reads.
inline constexpr std::size_t kHugeAnswerBytes = 5 * 1024 * 1024;

enum class Doc { kDirectory, kCandidates };

enum class Fault {
  kNone,
  // The document as usual, its signature changed in the last hex digit.
  kBadSignature,
  // A document that goes back: the directory's generation is one below the highest served
  // so far (or below the set one when none was served, never below 1); the candidate
  // list's issued_at is one below the highest served. Not remembered as served.
  kRollback,
  // A well-formed document that expired 60 seconds before now (issued and valid from two
  // hours before now).
  kExpired,
  // 503 with a control-plane error body.
  kUnavailable,
  // 302 with a Location header (SetRedirectLocation) and an empty body.
  kRedirect,
  // The request is held until ReleaseHeld (then answered as usual) or shutdown (503).
  kHang,
  // 200 with the signed document padded with blanks to kHugeAnswerBytes: a reader that
  // ignores the size cap would accept it.
  kHuge,
};

// A document's validity window, in seconds relative to the control plane's now at the
// moment it is served. not_before is used by the directory only.
struct Validity {
  std::int64_t issued = 0;
  std::int64_t not_before = -60;
  std::int64_t expires = 3600;
};

struct ControlPlaneOptions {
  // Unix seconds; the system clock when empty. Called on the server's threads.
  std::function<std::int64_t()> now;
  std::string env = "development";
  std::string authority = "velmo-devnet";
};

class ControlPlane {
 public:
  // Makes a fresh test CA and fresh directory and probe keys, then serves the directory
  // routes. The directory starts at generation 1, signed with the Ed25519 key, with no
  // spaces, nodes or candidates.
  static base::Result<std::unique_ptr<ControlPlane>> Start(ControlPlaneOptions options = {});
  // Shutdown.
  ~ControlPlane();
  ControlPlane(const ControlPlane&) = delete;
  ControlPlane& operator=(const ControlPlane&) = delete;

  // "https://127.0.0.1:<port>": the preset's control.
  std::string BaseUrl() const { return server_->BaseUrl(); }
  int port() const { return server_->port(); }
  // BaseUrl() + the document's path (and query).
  std::string Url(Doc doc) const;
  // The CA whose certificate clients trust (SSL_CERT_FILE); siblings may serve its
  // certificate too.
  const testsupport::TestCa& ca() const { return *ca_; }
  // The keys that sign the directory and the candidate list.
  const SigningKeys& directory_keys() const { return dir_keys_; }
  // The probe service's keys, pinned in the probe preset for the probe service to come.
  const SigningKeys& probe_keys() const { return probe_keys_; }
  // The server, for the routes of the services that share it.
  DevServer& server() { return *server_; }

  // Scripted state; each call takes effect for the next request answered.
  void SetSigningKey(KeyAlg alg);
  void SetGeneration(std::int64_t generation);
  void SetValidity(Doc doc, Validity validity);
  void SetEnv(std::string env);
  std::string env() const;
  void SetAuthority(std::string authority);
  void SetSpaces(std::vector<dpwire::Space> spaces);
  // Served sorted by node id, as the lists must be.
  void SetNodes(std::vector<dpwire::DirNode> nodes);
  void SetCandidates(std::vector<dpwire::CandidateNode> candidates);
  void SetFault(Doc doc, Fault fault);
  void ClearFaults();
  // The Location of kRedirect answers; BaseUrl() + "/v2/moved" until set.
  void SetRedirectLocation(std::string location);

  // The document as it would be answered now without a fault, signed.
  dpwire::DirectoryEnvelope SignedDirectory() const;
  dpwire::CandidatesEnvelope SignedCandidates() const;

  // The directory's nodes as they would be answered now, without signing the directory.
  std::vector<dpwire::DirNode> DirectoryNodes() const;
  // One node of the directory with the header that a record drawn from it carries;
  // nullopt when the directory does not list the node. No signature is made.
  struct ListedNode {
    std::string Authority;
    std::string KeyID;
    KeyAlg Alg = KeyAlg::kEd25519;
    std::string Env;
    dpwire::DirNode Node;
  };
  std::optional<ListedNode> FindNode(std::string_view id) const;

  // Requests that arrived for the document (held ones included).
  std::int64_t Requests(Doc doc) const;

  // See DevServer.
  void ReleaseHeld() { server_->ReleaseHeld(); }
  std::size_t Held() const { return server_->Held(); }
  bool WaitHeld(std::size_t n, std::chrono::milliseconds limit) const {
    return server_->WaitHeld(n, limit);
  }

  // Releases held requests and stops the server. Idempotent; not from a handler.
  void Shutdown() { server_->Shutdown(); }

 private:
  struct State {
    KeyAlg alg = KeyAlg::kEd25519;
    std::int64_t generation = 1;
    Validity dir_validity;
    Validity cand_validity;
    std::string env;
    std::string authority;
    std::vector<dpwire::Space> spaces;
    std::vector<dpwire::DirNode> nodes;
    std::vector<dpwire::CandidateNode> candidates;
    Fault dir_fault = Fault::kNone;
    Fault cand_fault = Fault::kNone;
    std::string redirect;
    std::int64_t dir_requests = 0;
    std::int64_t cand_requests = 0;
    // Highest values answered, for kRollback.
    std::int64_t served_generation = 0;
    std::int64_t served_issued_at = 0;
  };

  ControlPlane() = default;
  void serve(const httplib::Request& req, httplib::Response& res);
  // The signed JSON body of doc under fault (kNone, kBadSignature, kRollback, kExpired or
  // kHuge); records what was served when it may count for a later rollback.
  std::string body(Doc doc, Fault fault);
  dpwire::DirectoryEnvelope directory(const State& s, Fault fault, std::int64_t now) const;
  dpwire::CandidatesEnvelope candidates(const State& s, Fault fault, std::int64_t now) const;
  std::int64_t now() const;

  std::function<std::int64_t()> now_;
  std::unique_ptr<testsupport::TestCa> ca_;
  SigningKeys dir_keys_;
  SigningKeys probe_keys_;

  mutable std::mutex mu_;
  State state_;

  // Last, so it stops (and its handlers end) before the state above goes away.
  std::unique_ptr<DevServer> server_;
};

}  // namespace devnet

#endif  // DEVNET_CONTROL_PLANE_H_
