// What the probe service's tests share: a control plane with a probe service on a fake
// clock, a directory of relays of which the first is the prober, and a node's side of the
// exchange over real HTTPS (the daemon's libcurl client): signed membership requests, hellos
// signed by the relays' keys, signed reports. One fixture per test; test thread only.
#ifndef DEVNET_PROBE_SERVICE_TESTUTIL_H_
#define DEVNET_PROBE_SERVICE_TESTUTIL_H_

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "devnet/control_plane.h"
#include "devnet/fake_relays.h"
#include "devnet/probe_service.h"
#include "node/base/context.h"
#include "node/dpwire/canon.h"
#include "node/dpwire/error_body.h"
#include "node/dpwire/json_fields.h"
#include "node/dpwire/keys.h"
#include "node/dpwire/node_records.h"
#include "node/dpwire/probe_answers.h"
#include "node/dpwire/probe_assignments.h"
#include "node/dpwire/probe_membership.h"
#include "node/dpwire/probe_probers.h"
#include "node/dpwire/probe_receipt.h"
#include "node/dpwire/probe_report.h"
#include "node/dpwire/strict_json.h"
#include "node/httpclient/curl_client.h"

namespace devnet {

// A multiple of the default round length, so a test starts at a round's first second.
inline constexpr std::int64_t kProbeTestNow = 1'700'000'040;

struct HttpAnswer {
  bool answered = false;
  int status = 0;
  std::string body;
  bool truncated = false;
  // The error body of a refusal (code and error), empty when it did not decode.
  dpwire::ErrorBody error;
};

// Decodes body strictly into T, failing the test when it does not decode.
template <class T>
T StrictOrFail(const std::string& body) {
  T out;
  base::Error err = dpwire::DecodeStrictJSON(body, &out);
  EXPECT_TRUE(err.ok()) << err.text() << "\n" << body.substr(0, 400);
  return out;
}

using dpwire::AssignmentsAnswer;
using dpwire::ProberAnswer;
using dpwire::ReceiptPage;
using dpwire::ReportAnswer;

class ProbeServiceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::int64_t now() const { return now_.load(); }
  void advance(std::int64_t seconds) { now_ += seconds; }

  // Requests over HTTPS to the control plane; path_and_query starts with "/". Bodies are
  // cut at read_limit_.
  HttpAnswer get(const std::string& path_and_query);
  HttpAnswer post(const std::string& path, const std::string& body);

  // A membership request of the prober (or of signer for another node id).
  dpwire::SignedProbeMembership membershipRequest(const std::string& action) const;
  std::string membershipBody(const std::string& action) const;
  // Posts action and returns the answered entry (fails the test on a refusal).
  dpwire::ProberEnvelope act(const std::string& action);

  std::string statusQuery() const { return "/v2/probe?node=" + node_ + "&view=status"; }
  std::string assignmentsQuery() const { return "/v2/probe?node=" + node_ + "&view=assignments"; }
  std::string receiptsQuery(std::int64_t after) const {
    return "/v2/probe?after=" + std::to_string(after) + "&node=" + node_ + "&view=receipts";
  }
  dpwire::ProbeAssignmentsEnvelope fetchAssignments();

  // The target's signed hello answering assignment a.
  dpwire::SignedHello helloFor(const dpwire::ProbeAssignment& a) const;
  // The prober's report of a (OK with hello's evidence, or FAIL "unreachable").
  dpwire::ProbeReport reportFor(const dpwire::ProbeAssignmentsEnvelope& set,
                                const dpwire::ProbeAssignment& a, bool ok) const;
  // The report request body: the report signed by the prober, with hello when given.
  std::string reportBody(const dpwire::ProbeReport& report,
                         const std::optional<dpwire::SignedHello>& hello) const;
  // Reports a as OK (with its hello) or FAIL and returns the answer.
  HttpAnswer sendReport(const dpwire::ProbeAssignmentsEnvelope& set,
                        const dpwire::ProbeAssignment& a, bool ok);

  const FakeRelay* relayOf(const std::string& node) const;

  std::atomic<std::int64_t> now_{kProbeTestNow};
  std::size_t read_limit_ = httpclient::kDefaultBodyLimit;
  std::unique_ptr<ControlPlane> cp_;
  std::shared_ptr<ProbeService> probe_;
  std::vector<FakeRelay> relays_;  // relays_[0] is the prober
  std::shared_ptr<const dpwire::Signer> signer_;
  std::string node_;
  dpwire::KeySet probe_keys_;
  dpwire::KeySet dir_keys_;
  std::unique_ptr<httpclient::CurlClient> http_;
  base::Context ctx_ = base::Context::Background();
};

inline void ProbeServiceTest::SetUp() {
  ControlPlaneOptions opts;
  opts.now = [this] { return now_.load(); };
  auto cp = ControlPlane::Start(std::move(opts));
  ASSERT_TRUE(cp.ok()) << cp.error().text();
  cp_ = std::move(*cp);
  ProbeServiceOptions popts;
  popts.now = [this] { return now_.load(); };
  auto probe = ProbeService::Attach(*cp_, std::move(popts));
  ASSERT_TRUE(probe.ok()) << probe.error().text();
  probe_ = std::move(*probe);
  auto relays = MakeFakeRelays(
      4, [&](int i) { return cp_->BaseUrl() + "/relay/" + std::to_string(i); },
      kProbeTestNow + 30 * 86400);
  ASSERT_TRUE(relays.ok()) << relays.error().text();
  relays_ = std::move(*relays);
  cp_->SetSpaces({DefaultSpace()});
  cp_->SetNodes(Entries(relays_));
  signer_ = relays_[0].key;
  node_ = relays_[0].entry.Node;
  auto pk = dpwire::ParseKeySet(cp_->probe_keys().KeySetText());
  ASSERT_TRUE(pk.ok()) << pk.error().text();
  probe_keys_ = std::move(*pk);
  auto dk = dpwire::ParseKeySet(cp_->directory_keys().KeySetText());
  ASSERT_TRUE(dk.ok()) << dk.error().text();
  dir_keys_ = std::move(*dk);
  httpclient::CurlOptions copts;
  copts.ca_file = cp_->ca().ca_file();
  copts.ca_file_from_env = false;
  http_ = std::make_unique<httpclient::CurlClient>(copts);
}

inline void ProbeServiceTest::TearDown() {
  if (cp_) cp_->Shutdown();
}

inline HttpAnswer toAnswer(const base::Result<httpclient::Response>& res) {
  HttpAnswer a;
  if (!res.ok()) return a;
  a.answered = true;
  a.status = res->status;
  a.body = res->body;
  a.truncated = res->truncated;
  if (a.status != 200) {
    base::Result<dpwire::ErrorBody> body = dpwire::ParseErrorBody(a.body);
    if (body.ok()) a.error = *body;
  }
  return a;
}

inline HttpAnswer ProbeServiceTest::get(const std::string& path_and_query) {
  httpclient::Request req;
  req.url = cp_->BaseUrl() + path_and_query;
  req.body_limit = read_limit_;
  req.overflow = httpclient::Overflow::kTruncate;
  return toAnswer(http_->Do(ctx_, req));
}

inline HttpAnswer ProbeServiceTest::post(const std::string& path, const std::string& body) {
  httpclient::Request req;
  req.method = httpclient::Method::kPost;
  req.url = cp_->BaseUrl() + path;
  req.body = body;
  req.content_type = "application/json";
  req.body_limit = read_limit_;
  req.overflow = httpclient::Overflow::kTruncate;
  return toAnswer(http_->Do(ctx_, req));
}

inline dpwire::SignedProbeMembership ProbeServiceTest::membershipRequest(
    const std::string& action) const {
  auto nonce = dpwire::NewID16();
  EXPECT_TRUE(nonce.ok());
  auto m = dpwire::SignProbeMembership(node_, cp_->env(), action, "velmo-test", now(),
                                       nonce.ok() ? *nonce : "", *signer_);
  EXPECT_TRUE(m.ok()) << m.error().text();
  return m.ok() ? *m : dpwire::SignedProbeMembership{};
}

inline std::string ProbeServiceTest::membershipBody(const std::string& action) const {
  return dpwire::EncodeJSON(membershipRequest(action));
}

inline dpwire::ProberEnvelope ProbeServiceTest::act(const std::string& action) {
  HttpAnswer a = post(std::string(dpwire::kProbeMembershipPath), membershipBody(action));
  EXPECT_EQ(a.status, 200) << action << ": " << a.body;
  return StrictOrFail<ProberAnswer>(a.body).Prober.value();
}

inline dpwire::ProbeAssignmentsEnvelope ProbeServiceTest::fetchAssignments() {
  HttpAnswer a = get(assignmentsQuery());
  EXPECT_EQ(a.status, 200) << a.body;
  return StrictOrFail<AssignmentsAnswer>(a.body).Assignments.value();
}

inline const FakeRelay* ProbeServiceTest::relayOf(const std::string& node) const {
  for (const FakeRelay& r : relays_) {
    if (r.entry.Node == node) return &r;
  }
  return nullptr;
}

inline dpwire::SignedHello ProbeServiceTest::helloFor(const dpwire::ProbeAssignment& a) const {
  dpwire::SignedHello h;
  h.Node = a.Target;
  h.Env = cp_->env();
  h.Endpoint = a.Endpoint;
  h.Selected = a.Profile;
  h.Offered = {a.Profile};
  h.ClientNonce = a.Challenge;
  h.ServerTime = now();
  h.DescriptorDigest = a.DescriptorDigest;
  const FakeRelay* relay = relayOf(a.Target);
  EXPECT_NE(relay, nullptr);
  if (relay != nullptr) {
    auto sig = dpwire::SignObject(h, *relay->key);
    EXPECT_TRUE(sig.ok()) << sig.error().text();
    if (sig.ok()) h.Sig = *sig;
  }
  return h;
}

inline dpwire::ProbeReport ProbeServiceTest::reportFor(const dpwire::ProbeAssignmentsEnvelope& set,
                                                       const dpwire::ProbeAssignment& a,
                                                       bool ok) const {
  dpwire::ProbeReport r;
  r.Node = node_;
  r.Env = set.Env;
  r.Round = set.Round;
  r.Assignment = a.ID;
  r.Target = a.Target;
  r.Profile = a.Profile;
  r.ProbeType = a.ProbeType;
  r.Challenge = a.Challenge;
  r.Result = ok ? "OK" : "FAIL";
  r.Failure = ok ? "-" : "unreachable";
  r.Evidence = "-";
  if (ok) {
    dpwire::SignedHello h = helloFor(a);
    r.Evidence = *dpwire::HelloEvidence(h);
    r.TargetTime = h.ServerTime;
  }
  r.StartedAt = now();
  r.RTTMillis = 7;
  r.IssuedAt = now();
  return r;
}

inline std::string ProbeServiceTest::reportBody(
    const dpwire::ProbeReport& report, const std::optional<dpwire::SignedHello>& hello) const {
  auto signed_report = dpwire::SignProbeReport(*signer_, report);
  EXPECT_TRUE(signed_report.ok()) << signed_report.error().text();
  nlohmann::ordered_json doc;
  if (hello) doc["hello"] = dpwire::EncodeJSONValue(*hello);
  doc["report"] = signed_report.ok() ? dpwire::EncodeJSONValue(*signed_report)
                                     : nlohmann::ordered_json::object();
  return doc.dump();
}

inline HttpAnswer ProbeServiceTest::sendReport(const dpwire::ProbeAssignmentsEnvelope& set,
                                               const dpwire::ProbeAssignment& a, bool ok) {
  std::optional<dpwire::SignedHello> hello;
  if (ok) hello = helloFor(a);
  return post(std::string(dpwire::kProbeReportPath), reportBody(reportFor(set, a, ok), hello));
}

}  // namespace devnet

#endif  // DEVNET_PROBE_SERVICE_TESTUTIL_H_
