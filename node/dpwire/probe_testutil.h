// Valid sample values of the probe-role records and signers for their tests, built on
// records_testutil.h. Test code only; each value belongs to the test that made it.
#ifndef NODE_DPWIRE_PROBE_TESTUTIL_H_
#define NODE_DPWIRE_PROBE_TESTUTIL_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "node/dpwire/keys.h"
#include "node/dpwire/probe_assignments.h"
#include "node/dpwire/probe_ids.h"
#include "node/dpwire/probe_membership.h"
#include "node/dpwire/probe_probers.h"
#include "node/dpwire/probe_receipt.h"
#include "node/dpwire/probe_report.h"
#include "node/dpwire/records_testutil.h"
#include "node/dpwire/sign.h"

namespace dpwire {

inline constexpr std::int64_t kProbeT0 = 1767225600;

// A signer for the es256 key, so that signing operations can be handed a signer whose key
// has no NodeID.
class Es256Signer : public Signer {
 public:
  const PublicKey& Public() const override { return key_.Public(); }
  base::Result<std::string> Sign(std::string_view message) const override {
    ++calls_;
    std::string hex = key_.SignHex(message);
    auto raw = HexDecode(std::string_view(hex).substr(std::min<std::size_t>(2, hex.size())));
    if (hex.empty() || !raw) return base::Error::New("es256 test signing failed");
    return std::string(raw->begin(), raw->end());
  }
  int calls() const { return calls_; }

 private:
  Es256TestKey key_;
  mutable std::atomic<int> calls_{0};
};

// Passes every call to an inner signer and counts the Sign calls.
class CountingSigner : public Signer {
 public:
  explicit CountingSigner(std::shared_ptr<const Signer> inner) : inner_(std::move(inner)) {}
  const PublicKey& Public() const override { return inner_->Public(); }
  base::Result<std::string> Sign(std::string_view message) const override {
    ++calls_;
    return inner_->Sign(message);
  }
  int calls() const { return calls_; }

 private:
  std::shared_ptr<const Signer> inner_;
  mutable std::atomic<int> calls_{0};
};

inline ProbeMembership sampleMembership(std::string node) {
  ProbeMembership m;
  m.Node = std::move(node);
  m.Env = "staging";
  m.Action = "join";
  m.Software = "velmo-desktop-node-1.0.0";
  m.TS = kProbeT0 + 5;
  m.Nonce = hex16('4');
  return m;
}

inline Prober sampleProber(std::string key_id = "cp-ed") {
  Prober p;
  p.Authority = "velmo-cp.staging";
  p.KeyID = std::move(key_id);
  p.Env = "staging";
  p.Node = hexID('8');
  p.State = "ADMITTED";
  p.Reason = "-";
  p.AdmittedUntil = kProbeT0 + 7 * 86400;
  p.RenewAfter = kProbeT0 + 6 * 86400;
  p.Generation = 7;
  p.IssuedAt = kProbeT0 + 10;
  p.ExpiresAt = kProbeT0 + 310;
  return p;
}

inline ProberSet sampleProberSet(std::string key_id = "cp-ed") {
  ProberSet s;
  s.Authority = "velmo-cp.staging";
  s.KeyID = std::move(key_id);
  s.Env = "staging";
  s.Generation = 9;
  s.IssuedAt = kProbeT0 + 20;
  s.ExpiresAt = kProbeT0 + 320;
  s.Probers = {{hexID('1'), kProbeT0 + 86400}, {hexID('8'), kProbeT0 + 7 * 86400}};
  return s;
}

// An assignment of set s for target whose id and challenge derive as they must.
inline ProbeAssignment derivedAssignment(const ProbeAssignments& s, std::string target,
                                         std::string profile = "desktop-refusal-probe.v1") {
  ProbeAssignment a;
  a.Target = std::move(target);
  a.Profile = std::move(profile);
  a.ProbeType = "hello";
  a.ID = ProbeAssignmentID(s.Env, s.Round, s.Beacon, s.Prober, a.Target, a.Profile, a.ProbeType);
  a.Challenge = ProbeChallenge(a.ID);
  a.Endpoint = "https://relay-a.staging.velmo.example";
  a.DescriptorDigest = hexID('d');
  return a;
}

inline void sortByID(ProbeAssignments& s) {
  std::sort(s.Assignments.begin(), s.Assignments.end(),
            [](const ProbeAssignment& a, const ProbeAssignment& b) { return a.ID < b.ID; });
}

// A set for prober hexID('8') with two assignments, sorted by id.
inline ProbeAssignments sampleAssignments(std::string key_id = "cp-ed") {
  ProbeAssignments s;
  s.Authority = "velmo-cp.staging";
  s.KeyID = std::move(key_id);
  s.Env = "staging";
  s.Round = 1234;
  s.Prober = hexID('8');
  s.RoundDigest = hexID('e');
  s.Beacon = hexID('f');
  s.ValidFrom = kProbeT0 + 900;
  s.ExpiresAt = kProbeT0 + 1200;
  s.ReportUntil = kProbeT0 + 1500;
  s.IssuedAt = kProbeT0 + 890;
  s.Assignments = {derivedAssignment(s, hexID('3')), derivedAssignment(s, hexID('0'))};
  sortByID(s);
  return s;
}

inline ProbeReport sampleReport(std::string node) {
  ProbeReport r;
  r.Node = std::move(node);
  r.Env = "staging";
  r.Round = 1234;
  r.Assignment = hexID('b');
  r.Target = hexID('3');
  r.Profile = "desktop-refusal-probe.v1";
  r.ProbeType = "hello";
  r.Challenge = hex16('a');
  r.Result = "OK";
  r.Failure = "-";
  r.Evidence = hexID('9');
  r.TargetTime = kProbeT0 + 1001;
  r.StartedAt = kProbeT0 + 1000;
  r.RTTMillis = 87;
  r.IssuedAt = kProbeT0 + 1002;
  return r;
}

inline ProbeReceipt sampleReceipt(std::string key_id = "cp-ed") {
  ProbeReceipt r;
  r.Authority = "velmo-cp.staging";
  r.KeyID = std::move(key_id);
  r.Env = "staging";
  r.Assignment = hexID('b');
  r.Receipt = ProbeReceiptID(r.Assignment);
  r.Seq = 1;
  r.Round = 1234;
  r.Prober = hexID('8');
  r.Target = hexID('3');
  r.Profile = "desktop-refusal-probe.v1";
  r.ProbeType = "hello";
  r.Report = hexID('c');
  r.Verdict = "VERIFIED";
  r.WorkUnits = 1;
  r.AcceptedAt = kProbeT0 + 1003;
  r.IssuedAt = kProbeT0 + 1003;
  return r;
}

// Wraps record in envelope type E signed by signer under envelope name v.
template <class E, class R>
E signedEnvelope(const R& record, std::string_view v, const Signer& signer) {
  E e;
  static_cast<R&>(e) = record;
  e.V = v;
  base::Result<std::string> sig = SignObject(record, signer);
  EXPECT_TRUE(sig.ok()) << sig.error().text();
  if (sig.ok()) e.Sig = *sig;
  return e;
}

// Like signedEnvelope, signed with the P-256 key.
template <class E, class R>
E es256Envelope(const R& record, std::string_view v, const Es256TestKey& key) {
  E e;
  static_cast<R&>(e) = record;
  e.V = v;
  e.Sig = es256SignObject(key, record);
  EXPECT_FALSE(e.Sig.empty());
  return e;
}

// The outcome of Canonical: ok when err is null, else exactly the error text err.
inline void expectCanonical(const std::string& label, const Signable& record, const char* err) {
  base::Result<std::string> text = record.Canonical();
  if (err == nullptr) {
    EXPECT_TRUE(text.ok()) << label << ": " << text.error().text();
  } else {
    EXPECT_FALSE(text.ok()) << label;
    EXPECT_EQ(text.error().text(), err) << label;
  }
}

}  // namespace dpwire

#endif  // NODE_DPWIRE_PROBE_TESTUTIL_H_
