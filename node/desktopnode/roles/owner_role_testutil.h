// The owner role's test fixture: a role over the scripted registry, a fake clock, the node
// key of the probe harness, and the role's hooks recorded. Test code only; the fixture's
// thread drives the role, whose task may run on a thread the fixture owns.
#ifndef NODE_DESKTOPNODE_ROLES_OWNER_ROLE_TESTUTIL_H_
#define NODE_DESKTOPNODE_ROLES_OWNER_ROLE_TESTUTIL_H_

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "node/base/fake_clock.h"
#include "node/base/log.h"
#include "node/canonicalnode/nodebind/nodebind_testutil.h"
#include "node/desktopnode/identity/identity.h"
#include "node/desktopnode/roles/contribution_testutil.h"
#include "node/desktopnode/roles/owner_role.h"
#include "node/desktopnode/roles/owner_testutil.h"
#include "node/wallet/wallet.h"
#include "testsupport/temp_dir.h"

namespace desktopnode {

inline constexpr std::int64_t kOwnerTestNow = nodebind::kTestIssuedAt + 10;

// Log lines, kept whole; messages() without the prefix, date and time.
class OwnerLogSink final : public base::LogSink {
 public:
  void Write(std::string_view line) override {
    std::lock_guard g(mu_);
    lines_.emplace_back(line);
  }
  std::vector<std::string> messages() const {
    std::lock_guard g(mu_);
    std::vector<std::string> out;
    for (const std::string& l : lines_) out.push_back(l.substr(39, l.size() - 40));
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

class OwnerRoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv(wallet::kPasswordVariable);
    ASSERT_FALSE(saveHarnessKey(dir_.File("wallet")));
    base::Result<Identity> id = LoadOrCreateIdentity(dir_.File("wallet"));
    ASSERT_TRUE(id.ok()) << id.error().text();
    node_ = id->NodeID;
  }

  Config config(bool confirm = false) {
    Config c;
    c.Wallet = dir_.File("wallet");
    c.Network = ownerPreset();
    c.HTTP = registry_.client();
    c.Now = &clock_;
    c.Logf = base::Logger(log_, clock_);
    c.BindConfirm = confirm;
    return c;
  }

  std::unique_ptr<ownerRole> makeRole(const Config& c,
                                      std::shared_ptr<const canonicalnode::Signer> key = nullptr) {
    std::unique_ptr<ownerRole> r = newOwnerRole(
        node_, c,
        [this] {
          engagedCalls_.fetch_add(1);
          return engaged_.load();
        },
        std::move(key));
    r->setEvent([this](std::string_view kind, std::string_view message) {
      std::lock_guard g(mu_);
      events_.push_back(std::string(kind) + ": " + std::string(message));
    });
    r->setChanged([this] { changes_.fetch_add(1); });
    r->setBound([this] { bounds_.fetch_add(1); });
    return r;
  }
  std::unique_ptr<ownerRole> makeRole(bool confirm = false) { return makeRole(config(confirm)); }

  std::vector<std::string> events() const {
    std::lock_guard g(mu_);
    return events_;
  }

  canonicalnode::NodeBinding statement() const { return nodebind::testStatement(node_); }
  std::string line() const { return requestLine(statement()); }
  std::string boundBody() const { return nodebind::nodeBody(nodebind::boundNode(node_)); }

  // The role's task on a thread of its own; the fixture owns the role and stops the task.
  ownerRole* start(std::unique_ptr<ownerRole> r) {
    running_ = std::move(r);
    task_ = std::thread([r = running_.get(), ctx = runCtx_] { r->run(ctx); });
    return running_.get();
  }
  // Ends the role's task; a test whose hooks point at its own locals calls it before they go.
  void stop() {
    runCtx_.Cancel();
    if (task_.joinable()) task_.join();
  }
  void TearDown() override {
    stop();
    running_.reset();
  }

  testsupport::TempDir dir_;
  base::FakeClock clock_{base::WallTime::FromUnix(kOwnerTestNow)};
  const base::Context ctx_ = base::Context::Background(clock_);
  const base::Context runCtx_ = ctx_.WithCancel();
  OwnerLogSink log_;
  ScriptedRegistry registry_;
  std::string node_;
  std::atomic<bool> engaged_{false};
  std::atomic<int> engagedCalls_{0};
  std::atomic<int> changes_{0};
  std::atomic<int> bounds_{0};
  mutable std::mutex mu_;
  std::vector<std::string> events_;
  std::unique_ptr<ownerRole> running_;
  std::thread task_;
};

}  // namespace desktopnode

#endif  // NODE_DESKTOPNODE_ROLES_OWNER_ROLE_TESTUTIL_H_
