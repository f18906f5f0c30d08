// What the owner role's tests share: a scripted binding registry behind a fake HTTP client,
// the node preset that names it, and request lines as the binding page writes them. Test
// code only; the registry answers on any thread.
#ifndef NODE_DESKTOPNODE_ROLES_OWNER_TESTUTIL_H_
#define NODE_DESKTOPNODE_ROLES_OWNER_TESTUTIL_H_

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "node/canonicalnode/binding.h"
#include "node/canonicalnode/nodebind/nodebind_testutil.h"
#include "node/canonicalnode/nodebind/registry_client.h"
#include "node/desktopnode/follow/network_preset.h"
#include "node/dpwire/json_fields.h"
#include "node/httpclient/fake_client.h"

namespace desktopnode {

inline constexpr char kTestBindingPage[] = "https://bind.velmo.example/bind";

// A preset with the owner binding at nodebind's test registry, in its env.
inline Network ownerPreset() {
  Network net;
  net.Schema = std::string(kNetworkSchema);
  net.Name = "Velmo Test";
  net.Network = "velmo-test";
  net.Env = "development";
  net.Control = "https://control.velmo.example";
  net.Registry = nodebind::kTestRegistry;
  net.BindingPage = kTestBindingPage;
  return net;
}

// The binding page's JSON line for statement and owner.
inline std::string requestLine(const canonicalnode::NodeBinding& statement,
                               const std::string& velmo_id = nodebind::kTestVelmoID) {
  return R"({"statement":)" + dpwire::EncodeJSON(statement) + R"(,"velmo_id":")" + velmo_id + "\"}";
}

// One scripted answer; no status means no answer at all.
struct ScriptedAnswer {
  std::optional<int> status = 200;
  std::string body;
};

// The registry's two routes, scripted per test; every request is kept by the client. A
// hold function, when set, runs before each read is answered (a test may block there).
class ScriptedRegistry {
 public:
  ScriptedRegistry()
      : client_(std::make_shared<httpclient::FakeClient>(
            [this](const base::Context& ctx, const httpclient::Request& req) {
              return answer(ctx, req);
            })) {}

  void setRead(ScriptedAnswer a) {
    std::lock_guard g(mu_);
    read_ = std::move(a);
  }
  void setComplete(ScriptedAnswer a) {
    std::lock_guard g(mu_);
    complete_ = std::move(a);
  }
  void setHold(std::function<void(const base::Context&)> hold) {
    std::lock_guard g(mu_);
    hold_ = std::move(hold);
  }

  int reads() const { return count(httpclient::Method::kGet); }
  int completes() const { return count(httpclient::Method::kPost); }
  std::shared_ptr<httpclient::FakeClient> client() const { return client_; }

 private:
  base::Result<httpclient::Response> answer(const base::Context& ctx,
                                            const httpclient::Request& req) {
    ScriptedAnswer a;
    std::function<void(const base::Context&)> hold;
    {
      std::lock_guard g(mu_);
      a = req.method == httpclient::Method::kGet ? read_ : complete_;
      hold = hold_;
    }
    if (req.method == httpclient::Method::kGet && hold) hold(ctx);
    if (!a.status) {
      return base::Error::WithCause("Get \"" + req.url + "\": Failed to connect",
                                    httpclient::ErrNoAnswer());
    }
    httpclient::Response r;
    r.status = *a.status;
    r.body = a.body;
    return r;
  }

  int count(httpclient::Method m) const {
    int n = 0;
    for (const httpclient::Request& r : client_->requests()) n += r.method == m ? 1 : 0;
    return n;
  }

  mutable std::mutex mu_;
  ScriptedAnswer read_{404, R"({"code":"NOT_FOUND"})"};
  ScriptedAnswer complete_{503, R"({"code":"UNAVAILABLE"})"};
  std::function<void(const base::Context&)> hold_;
  const std::shared_ptr<httpclient::FakeClient> client_;
};

}  // namespace desktopnode

#endif  // NODE_DESKTOPNODE_ROLES_OWNER_TESTUTIL_H_
