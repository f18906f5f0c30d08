// What the tests of the contribution role share: the node key and network preset that go
// with probenode's scripted control plane, a gate that holds requests, and a bounded wait.
// Test code only; any thread.
#ifndef NODE_DESKTOPNODE_ROLES_CONTRIBUTION_TESTUTIL_H_
#define NODE_DESKTOPNODE_ROLES_CONTRIBUTION_TESTUTIL_H_

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "node/base/context.h"
#include "node/desktopnode/follow/network_preset.h"
#include "node/dpwire/crypto.h"
#include "node/dpwire/sign_testutil.h"
#include "node/probenode/network.h"
#include "node/wallet/wallet.h"

namespace desktopnode {

// Real-time bound of every wait of these tests; reached only when a test fails.
inline constexpr auto kTestLimit = std::chrono::seconds(10);

// Saves the node key of probenode::ProberHarness (the seed of 32 bytes 0x42) as a key file
// at path, so the daemon's identity and the harness's records name the same node.
inline base::Error saveHarnessKey(const std::string& path) {
  const dpwire::Bytes seed(dpwire::kEd25519SeedSize, 0x42);
  const dpwire::Bytes both = dpwire::ed25519KeyOfSeed(seed);
  if (both.size() != 2 * dpwire::kEd25519PublicSize) {
    return base::Error::New("test key not derived");
  }
  wallet::KeyPair pair;
  std::copy(both.begin() + dpwire::kEd25519SeedSize, both.end(), pair.public_key.begin());
  pair.private_key = dpwire::SecretBytes(both);
  return wallet::Save(pair, path, std::nullopt);
}

// The node's network preset naming the network of the probe preset probe.
inline Network nodePresetFor(const probenode::Network& probe) {
  Network net;
  net.Schema = std::string(kNetworkSchema);
  net.Name = "Velmo Test";
  net.Network = "velmo-test";
  net.Env = probe.Env;
  net.Control = probe.Control;
  net.DirectoryKeys = probe.DirectoryKeys;
  if (probe.dirKeys) net.Keys = *probe.dirKeys;
  return net;
}

// Holds requests until opened or until their context is cancelled.
class RequestGate {
 public:
  // True when opened, false when ctx was cancelled first.
  bool pass(const base::Context& ctx) {
    std::unique_lock lock(mu_);
    ++arrived_;
    cv_.notify_all();
    std::stop_token token = ctx.token();
    return cv_.wait(lock, token, [&] { return open_; });
  }
  void open() {
    {
      std::lock_guard g(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }
  bool awaitArrivals(int n) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kTestLimit, [&] { return arrived_ >= n; });
  }
  int arrivals() {
    std::lock_guard g(mu_);
    return arrived_;
  }

 private:
  std::mutex mu_;
  std::condition_variable_any cv_;
  bool open_ = false;
  int arrived_ = 0;
};

// Polls pred until it holds (true) or kTestLimit passed in real time (false); for state
// that no hook of the test announces.
inline bool eventually(const std::function<bool()>& pred) {
  const auto end = std::chrono::steady_clock::now() + kTestLimit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace desktopnode

#endif  // NODE_DESKTOPNODE_ROLES_CONTRIBUTION_TESTUTIL_H_
