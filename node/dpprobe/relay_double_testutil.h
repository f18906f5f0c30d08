// A relay node double for the hello probe tests: one HTTPS server on 127.0.0.1 (test CA)
// whose POST <endpoint>/v2/hello answers a signed hello built from the request, after a
// test's edits. Test code only; the script may be changed between exchanges, not during one.
#ifndef NODE_DPPROBE_RELAY_DOUBLE_TESTUTIL_H_
#define NODE_DPPROBE_RELAY_DOUBLE_TESTUTIL_H_

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "node/base/clock.h"
#include "node/dpwire/json_fields.h"
#include "node/dpwire/node_records.h"
#include "node/dpwire/records_testutil.h"
#include "node/dpwire/sign.h"
#include "testsupport/https_server.h"
#include "testsupport/test_ca.h"

namespace dpprobe {

inline constexpr char kRelayEnv[] = "staging";
inline constexpr char kRelayProfile[] = "probe.v1";

// How the double answers the next exchanges. The default is a correct hello.
struct RelayScript {
  std::function<void(dpwire::Hello&)> edit;      // applied before signing
  std::shared_ptr<const dpwire::Signer> signer;  // the relay's own key when null
  int status = 200;
  std::string raw_body;       // answered as is when not empty
  std::size_t padded_to = 0;  // blanks before the closing brace up to this size
};

class RelayDouble {
 public:
  // clock gives server_time; it must outlive the double.
  explicit RelayDouble(const base::Clock& clock)
      : clock_(clock), key_(dpwire::testEd25519Signer(0x31)), server_(ca_) {
    server_.server().Post("/relay/v2/hello", [this](const httplib::Request& req,
                                                    httplib::Response& res) { serve(req, res); });
    started_ = server_.Start();
  }

  bool started() const { return started_ && key_ != nullptr; }
  const testsupport::TestCa& ca() const { return ca_; }
  std::string endpoint() const { return server_.Url("/relay"); }
  std::string node() const { return dpwire::NodeIDOf(key_->Public()); }
  static std::string digest() { return dpwire::hexID('d'); }

  void Script(RelayScript script) {
    std::lock_guard g(mu_);
    script_ = std::move(script);
  }
  // The request bodies seen so far.
  std::vector<std::string> bodies() const {
    std::lock_guard g(mu_);
    return bodies_;
  }

 private:
  struct Answer {
    dpwire::SignedHello Hello;
    template <class V>
    void Fields(V& v) {
      v.Field("hello", Hello);
    }
  };

  void serve(const httplib::Request& req, httplib::Response& res) {
    RelayScript script;
    {
      std::lock_guard g(mu_);
      bodies_.push_back(req.body);
      script = script_;
    }
    res.status = script.status;
    if (!script.raw_body.empty()) {
      res.set_content(script.raw_body, "application/json");
      return;
    }
    nlohmann::json in = nlohmann::json::parse(req.body, nullptr, false);
    Answer a;
    a.Hello.Node = node();
    a.Hello.Env = kRelayEnv;
    a.Hello.Endpoint = endpoint();
    a.Hello.Offered = {kRelayProfile};
    a.Hello.ServerTime = clock_.Now().UnixSeconds();
    a.Hello.DescriptorDigest = digest();
    if (in.is_object()) {
      a.Hello.ClientNonce = in.value("client_nonce", "");
      if (in.contains("profiles") && in["profiles"].is_array() && !in["profiles"].empty()) {
        a.Hello.Selected = in["profiles"][0].get<std::string>();
      }
    }
    if (script.edit) script.edit(a.Hello);
    auto sig = dpwire::SignObject(a.Hello, script.signer ? *script.signer : *key_);
    a.Hello.Sig = sig.ok() ? *sig : "";
    std::string body = dpwire::EncodeJSON(a);
    if (script.padded_to > body.size()) {
      body.insert(body.size() - 1, script.padded_to - body.size(), ' ');
    }
    res.set_content(body, "application/json");
  }

  const base::Clock& clock_;
  testsupport::TestCa ca_;
  std::shared_ptr<const dpwire::Signer> key_;
  mutable std::mutex mu_;
  RelayScript script_;
  std::vector<std::string> bodies_;
  testsupport::HttpsTestServer server_;  // last: stops before the state above goes
  bool started_ = false;
};

}  // namespace dpprobe

#endif  // NODE_DPPROBE_RELAY_DOUBLE_TESTUTIL_H_
