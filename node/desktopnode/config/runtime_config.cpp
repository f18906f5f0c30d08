/*
 * Fills the zero values of a Config with the desktop node's defaults. It takes the Config by value
 * and returns the filled copy.
 */
#include "node/desktopnode/config/runtime_config.h"

#include <utility>

#include "node/buildinfo/buildinfo.h"
#include "node/httpclient/curl_client.h"

namespace desktopnode {
namespace {

// Zero and negative periods both count as unset, so a period of -5 s becomes the fallback.
void orDefault(base::Duration& d, base::Duration fallback) {
  if (d <= base::Duration::zero()) d = fallback;
}

}  // namespace

Config defaults(Config c) {
  if (c.Software.Name.empty()) c.Software.Name = std::string(kSoftwareName);
  if (c.Software.Platform.empty()) c.Software.Platform = std::string(buildinfo::kPlatform);
  if (c.UserAgent.empty()) c.UserAgent = std::string(kDefaultUserAgent);
  if (c.Device.empty()) c.Device = std::string(kDefaultDevice);
  if (c.Now == nullptr) c.Now = &base::RealClock();
  orDefault(c.FollowEvery, kDefaultFollowEvery);
  orDefault(c.VerifyEvery, kDefaultVerifyEvery);
  orDefault(c.StatusEvery, kDefaultStatusEvery);
  // A client the caller gave is kept as it is. Only a null one is replaced, by a built-in client
  // that carries the UserAgent already defaulted above.
  if (!c.HTTP) {
    httpclient::CurlOptions options;
    options.user_agent = c.UserAgent;
    options.timeout = kDefaultHTTPTimeout;
    c.HTTP = std::make_shared<httpclient::CurlClient>(std::move(options));
  }
  return c;
}

}  // namespace desktopnode
