// The owner role's binds: the confirmation rules, what is signed and sent, and what a bind
// leaves in the owner block, the activity list and the log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "node/canonicalnode/nodebind/check.h"
#include "node/canonicalnode/signer.h"
#include "node/desktopnode/roles/owner_role.h"
#include "node/desktopnode/roles/owner_role_testutil.h"
#include "node/dpwire/sign_testutil.h"

namespace desktopnode {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace std::chrono_literals;

constexpr std::int64_t kNow = kOwnerTestNow;

// confirmed() must accept only the check code of the statement in the very line being bound.
// Without a code, only -bind-confirm refuses. Each refusal leaves no registry traffic, exactly one
// new log line and a matching event. An accepted row goes on to reach the scripted registry's
// completion once.
TEST_F(OwnerRoleTest, ABindNeedsTheCodeOfItsOwnStatement) {
  canonicalnode::NodeBinding other = statement();
  other.Binding = "bnd_" + std::string(32, 'e');
  const std::string code = nodebind::CheckCode(statement());
  const std::string otherCode = nodebind::CheckCode(other);
  ASSERT_NE(code, otherCode);
  const std::string unconfirmed =
      "this node signs a binding only after you confirm the request in the app";
  const std::string notThis =
      "the request you confirmed is not this binding request: nothing was signed";
  struct Case {
    const char* name;
    bool confirm;  // -bind-confirm
    std::string line, code;
    std::string refusal;  // empty: signed and sent
  };
  // The "a code and no statement" row shows that confirmed() parses the line itself once a code is
  // given, so the parse error is the refusal. The last two rows pass confirmation and go on to the
  // registry.
  const Case cases[] = {
      {"no code with -bind-confirm", true, line(), "", unconfirmed},
      {"another statement's code", true, line(), otherCode, notThis},
      {"another statement's code without -bind-confirm", false, line(), otherCode, notThis},
      {"a code and no statement", true, "%%%", code,
       "the statement is neither JSON nor base64url JSON"},
      {"its code", true, line(), code, ""},
      {"no code without -bind-confirm", false, line(), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row gets a fresh registry and role, so the read and completion counts belong to that
    // row alone.
    ScriptedRegistry reg;
    Config cfg = config(c.confirm);
    cfg.HTTP = reg.client();
    std::unique_ptr<ownerRole> r = makeRole(cfg);
    // The log length is taken before bind, so the row can check that bind added exactly one line.
    const int before = static_cast<int>(log_.messages().size());
    r->bind(ctx_, {"b1", "", c.line, c.code, ""});
    const OwnerView v = r->view();
    ASSERT_TRUE(v.Action.has_value());
    EXPECT_EQ(v.Action->ID, "b1");
    EXPECT_EQ(v.Action->Action, "bind");
    EXPECT_EQ(v.Action->State, "failed");  // the scripted registry refuses completions
    // An accepted row fails only at the registry, which is why its action also reads "failed". The
    // single completion is what tells it apart from a refusal.
    if (c.refusal.empty()) {
      EXPECT_EQ(reg.completes(), 1);
      continue;
    }
    EXPECT_EQ(v.Action->Error, c.refusal);
    EXPECT_EQ(v.Action->DoneAt, kNow);
    EXPECT_EQ(reg.reads() + reg.completes(), 0);
    // named_ is set only after confirmation, so a refused bind leaves mayName false. No refresh
    // runs, and the state keeps its initial UNKNOWN.
    EXPECT_FALSE(r->mayName());
    EXPECT_EQ(v.State, "UNKNOWN");
    EXPECT_EQ(events().back(),
              "owner: Bind to your Velmo ID was refused before signing: " + c.refusal);
    const std::vector<std::string> logged = log_.messages();
    ASSERT_EQ(static_cast<int>(logged.size()), before + 1);
    EXPECT_EQ(logged.back(), "event=owner_bind_refused error=\"" + c.refusal + "\"");
  }
}

// The clock is advanced 20 seconds, so the action's start and end both read kNow + 20. The role
// turns BOUND and calls the bound callback once. The POST body carries the node key's signature
// over the statement's canonical text.
TEST_F(OwnerRoleTest, ACompletedBindingSignsTheConfirmedStatement) {
  registry_.setComplete({200, boundBody()});
  registry_.setRead({200, boundBody()});
  std::unique_ptr<ownerRole> r = makeRole(true);
  const canonicalnode::NodeBinding s = statement();
  clock_.Advance(20s);
  r->bind(ctx_, {"b1", "", line(), nodebind::CheckCode(s), ""});

  const OwnerView v = r->view();
  EXPECT_EQ(v.State, "BOUND");
  EXPECT_EQ(v.Reason, "");
  EXPECT_EQ(v.Binding, s.Binding);
  EXPECT_EQ(v.Ownership, "CANONICAL_BOUND");
  EXPECT_EQ(v.Action, (ActionView{"b1", "bind", "done", "", kNow + 20, kNow + 20}));
  EXPECT_EQ(bounds_, 1);
  EXPECT_TRUE(r->mayName());
  // There are two events: bind's own, and the one record() adds because the state moved from
  // UNKNOWN to BOUND. The log has the matching two lines in the same order.
  EXPECT_THAT(events(),
              ElementsAre("owner: Bound this node to its owner's Velmo ID for probe.v1 (binding " +
                              s.Binding + ")",
                          "owner: The binding registry shows this node bound to its owner's "
                          "Velmo ID for probe.v1"));
  EXPECT_THAT(log_.messages(), ElementsAre("event=owner_bind binding=" + s.Binding,
                                           "event=owner state=BOUND reason="));

  // The signature sent is the node key's over exactly this statement.
  const std::vector<httpclient::Request> sent = registry_.client()->requests();
  ASSERT_EQ(sent.size(), 2u);  // the completion and the read-back
  ASSERT_EQ(sent[0].method, httpclient::Method::kPost);
  const nlohmann::json body = nlohmann::json::parse(sent[0].body);
  std::string seed;
  for (int i = 0; i < 32; ++i) seed += "42";  // the key of saveHarnessKey
  auto signer = dpwire::signerOfSeedHex(seed, &canonicalnode::NewEd25519Signer);
  ASSERT_EQ(signer->ID(), node_);
  EXPECT_EQ(body["binding"], s.Binding);
  EXPECT_EQ(body["node_id"], node_);
  // The expected signature is computed over exactly the canonical text that Bind signs. A
  // signature over any other text would not match.
  EXPECT_EQ(body["node_sig"], *canonicalnode::signHex(*signer, *s.Canonical()));
}

// The daemon hands the role the key it loaded at start: a bind signs with it and never
// opens the key file (which may need a password-derived key each time).
TEST_F(OwnerRoleTest, ARoleGivenTheLoadedKeyNeverReadsTheKeyFile) {
  registry_.setComplete({200, boundBody()});
  registry_.setRead({200, boundBody()});
  // The identity is loaded once and wrapped as a signer, then the wallet file is deleted. A bind
  // that still succeeds can only have signed with the key handed to the role.
  base::Result<Identity> id = LoadOrCreateIdentity(dir_.File("wallet"));
  ASSERT_TRUE(id.ok()) << id.error().text();
  base::Result<std::shared_ptr<const canonicalnode::Signer>> key =
      canonicalnode::SignerOver(id->Key);
  ASSERT_TRUE(key.ok()) << key.error().text();
  EXPECT_EQ((*key)->ID(), node_);
  ASSERT_TRUE(std::filesystem::remove(dir_.File("wallet")));

  std::unique_ptr<ownerRole> r = makeRole(config(), *key);
  // The command carries no code and the action still ends done, so this config does not demand
  // confirmation.
  r->bind(ctx_, {"b1", "", line(), "", ""});
  const OwnerView v = r->view();
  EXPECT_EQ(v.Action, (ActionView{"b1", "bind", "done", "", kNow, kNow}));
  EXPECT_EQ(v.State, "BOUND");
  EXPECT_EQ(bounds_, 1);
}

// The completion gets a 503, so the action fails with the registry's text. Because the statement
// named this node, named_ was already set before Bind, and the refresh that follows reads the
// registry exactly once.
TEST_F(OwnerRoleTest, AFailedBindShowsTheRegistryAfterwards) {
  registry_.setComplete({503, R"({"code":"UNAVAILABLE"})"});
  std::unique_ptr<ownerRole> r = makeRole();
  r->bind(ctx_, {"b1", "", line(), "", ""});
  const std::string error = "complete: registry refused: 503 UNAVAILABLE";
  const OwnerView v = r->view();
  EXPECT_EQ(v.Action, (ActionView{"b1", "bind", "failed", error, kNow, kNow}));
  // The statement named was this node's own: the registry may be asked from now on, and was.
  EXPECT_TRUE(r->mayName());
  EXPECT_EQ(registry_.reads(), 1);
  EXPECT_EQ(v.State, "NOT_BOUND");
  EXPECT_EQ(bounds_, 0);
  // front() is used because the failure event comes before the event the refresh's record() adds.
  EXPECT_EQ(events().front(), "owner: Bind to your Velmo ID did not complete: " + error);
  EXPECT_EQ(log_.messages().front(), "event=owner_bind error=\"" + error + "\"");
}

// The statement names another node, so Check fails both at bind's naming step and inside Bind.
// named_ stays false and no request is sent.
TEST_F(OwnerRoleTest, ABindOfAnotherNodesStatementAsksNothing) {
  canonicalnode::NodeBinding s = statement();
  s.Node = "0x" + std::string(64, 'c');
  std::unique_ptr<ownerRole> r = makeRole();
  r->bind(ctx_, {"b1", "", requestLine(s), "", ""});
  EXPECT_EQ(r->view().Action->Error,
            "the statement names node " + s.Node + "; this node is " + node_);
  EXPECT_FALSE(r->mayName());
  EXPECT_EQ(registry_.reads() + registry_.completes(), 0);
}

// HOME is pointed at the temporary folder, and a regular file sits where the wallet's parent
// folder should be. Loading the key then fails on a path under HOME, which cleaned() writes with
// "~".
TEST_F(OwnerRoleTest, ABindErrorShowsTheHomeFolderAsTilde) {
  const char* home = std::getenv("HOME");
  const std::string saved = home != nullptr ? home : "";
  ::setenv("HOME", dir_.path().c_str(), 1);
  ASSERT_TRUE(testsupport::WriteFile(dir_.File("file"), "x"));
  Config c = config();
  c.Wallet = dir_.File("file/wallet");
  std::unique_ptr<ownerRole> r = makeRole(c);
  r->bind(ctx_, {"b1", "", line(), "", ""});
  // HOME is restored right after bind, before any assertion can end the test early.
  if (home != nullptr) {
    ::setenv("HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
  const std::string error = r->view().Action->Error;
  EXPECT_EQ(error, "identity: stat ~/file/wallet: not a directory");
  EXPECT_EQ(log_.messages().front(), "event=owner_bind error=\"" + error + "\"");
}

// The context is cancelled before bind, so Bind fails and bind sees ctx.Done(). It returns before
// failAction and before logging, which leaves the action "running".
TEST_F(OwnerRoleTest, ABindInterruptedByTheStopRecordsNothingMore) {
  registry_.setComplete({std::nullopt, ""});
  std::unique_ptr<ownerRole> r = makeRole();
  const base::Context stopped = ctx_.WithCancel();
  stopped.Cancel();
  r->bind(stopped, {"b1", "", line(), "", ""});
  EXPECT_EQ(r->view().Action->State, "running");
  EXPECT_THAT(log_.messages(), IsEmpty());
}

// The queue holds two commands, so the third put is refused. The task then runs b1 and b2 in
// order. makeRole(true) demands confirmation and the commands carry no code, so each is refused
// before any request.
TEST_F(OwnerRoleTest, TheTaskTakesQueuedBindsAndTheQueueHoldsTwo) {
  std::unique_ptr<ownerRole> made = makeRole(true);
  EXPECT_TRUE(made->TryPutBind({"b1", "", line(), "", ""}));
  EXPECT_TRUE(made->TryPutBind({"b2", "", line(), "", ""}));
  EXPECT_FALSE(made->TryPutBind({"b3", "", line(), "", ""}));
  ownerRole* r = start(std::move(made));
  // The binds run on the role's own thread, so the test polls until b2 is shown as failed.
  ASSERT_TRUE(eventually([&] {
    const std::optional<ActionView> a = r->view().Action;
    return a && a->ID == "b2" && a->State == "failed";
  }));
  EXPECT_EQ(registry_.reads() + registry_.completes(), 0);
}

// Inspects on the reader's task and views on the main loop's while the role's task refreshes
// and binds: each keeps to its own copies under the role's mutex.
TEST_F(OwnerRoleTest, ConcurrentInspectWhileTheRoleRefreshes) {
  // This makes mayName() true, so the task's refreshes go to the registry.
  engaged_ = true;
  RequestGate gate;
  // The hold parks each registry request at the gate. Inspects and views then run while the task
  // sits in the middle of a refresh.
  registry_.setHold([&](const base::Context& ctx) { gate.pass(ctx); });
  registry_.setRead({200, boundBody()});
  ownerRole* r = start(makeRole());
  // If no refresh arrives, the task is stopped before the test fails, so it does not outlive the
  // test.
  if (!gate.awaitArrivals(1)) {  // a refresh is under way
    stop();
    FAIL() << "no refresh reached the registry";
  }
  std::atomic<bool> done{false};
  // The viewer reads view() in a loop while the previews change. A ready preview must always show
  // the whole capability list.
  std::thread viewer([&] {
    while (!done) {
      const OwnerView v = r->view();
      if (v.Preview && v.Preview->State == "ready") {
        EXPECT_EQ(v.Preview->Capabilities, std::vector<std::string>{"probe.v1"});
      }
    }
  });
  for (int i = 0; i < 200; ++i) {
    // Even rounds inspect a valid line and odd rounds inspect "%%%", which ParseRequest refuses.
    // The last round, i199, is odd, so the final preview is refused.
    r->inspect({"i" + std::to_string(i), "", "", "", i % 2 == 0 ? line() : "%%%"});
    // Only one wake can wait at a time, so most of these pokes are dropped.
    r->poke();
  }
  // Opening the gate lets the held refresh finish with the bound answer, which moves the state to
  // BOUND.
  gate.open();
  EXPECT_TRUE(eventually([&] { return r->view().State == "BOUND"; }));
  done = true;
  viewer.join();
  // The pokes may still have a refresh due, and the gate is this test's.
  stop();
  // The view after stop reflects the last inspect and the last recorded ownership.
  const OwnerView v = r->view();
  EXPECT_EQ(v.Preview->ID, "i199");
  EXPECT_EQ(v.Preview->State, "refused");
  EXPECT_EQ(v.Ownership, "CANONICAL_BOUND");
}

}  // namespace
}  // namespace desktopnode
