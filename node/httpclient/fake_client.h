// A Client for tests of the code that makes requests: answers with a function of the test
// and keeps every request it saw. Thread-safe like every Client.
#ifndef NODE_HTTPCLIENT_FAKE_CLIENT_H_
#define NODE_HTTPCLIENT_FAKE_CLIENT_H_

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "node/httpclient/client.h"

namespace httpclient {

class FakeClient final : public Client {
 public:
  using Handler = std::function<base::Result<Response>(const base::Context&, const Request&)>;

  explicit FakeClient(Handler handler) : handler_(std::move(handler)) {}

  base::Result<Response> Do(const base::Context& ctx, const Request& req) override {
    {
      std::lock_guard g(mu_);
      requests_.push_back(req);
    }
    return handler_(ctx, req);
  }

  std::vector<Request> requests() const {
    std::lock_guard g(mu_);
    return requests_;
  }

 private:
  const Handler handler_;
  mutable std::mutex mu_;
  std::vector<Request> requests_;
};

}  // namespace httpclient

#endif  // NODE_HTTPCLIENT_FAKE_CLIENT_H_
