// The velmo-devnet program's probe role end to end, as a node meets it: presets that agree,
// a prober that joins, probes a listed relay over its real endpoint and earns a receipt.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "devnet/probe_service.h"
#include "devnet/probe_service_testutil.h"
#include "devnet/program_testutil.h"
#include "devnet/signing_keys.h"
#include "node/dpwire/relay_answers.h"
#include "testsupport/temp_dir.h"

namespace devnet {
namespace {

using dpwire::HelloAnswer;

// Runs the program with two nodes, 30 s rounds and two assignments per set, then acts as a fresh
// prober against its control plane and a relay.
TEST(ProbeServiceProgramTest, AProberJoinsProbesAListedRelayAndEarnsAReceipt) {
  testsupport::TempDir tmp;
  const std::string dir = tmp.File("net");
  Program devnet({"--dir", dir, "--nodes", "2", "--round-seconds", "30", "--assignments", "2"});
  std::smatch m;
  const std::string line = devnet.ReadLine();
  // The program's first output line announces readiness and gives the control URL.
  ASSERT_TRUE(std::regex_match(line, m, std::regex("devnet ready control=(\\S+) dir=.*"))) << line;
  const std::string control = m[1].str();

  // Both presets name one network; the probe preset pins the probe service's keys.
  std::string net_text, probe_text;
  ASSERT_TRUE(testsupport::ReadFile(dir + "/network.json", &net_text));
  ASSERT_TRUE(testsupport::ReadFile(dir + "/probe-network.json", &probe_text));
  const nlohmann::json net = nlohmann::json::parse(net_text);
  const nlohmann::json probe = nlohmann::json::parse(probe_text);
  // Both presets must name the same env, control URL and directory keys, so a node reading either
  // one reaches the same network.
  for (const char* key : {"env", "control", "directory_keys"}) EXPECT_EQ(net[key], probe[key]);
  EXPECT_EQ(probe["control"], control);
  auto probe_keys = dpwire::ParseKeySet(probe["probe_keys"].get<std::string>());
  auto dir_keys = dpwire::ParseKeySet(probe["directory_keys"].get<std::string>());
  ASSERT_TRUE(probe_keys.ok() && dir_keys.ok());
  EXPECT_EQ(probe_keys->size(), 2u);
  const std::string env = probe["env"].get<std::string>();

  // Only the devnet's own ca.pem is trusted; a CA file named in the environment is ignored.
  httpclient::CurlOptions copts;
  copts.ca_file = dir + "/ca.pem";
  copts.ca_file_from_env = false;
  httpclient::CurlClient http(copts);
  const base::Context ctx = base::Context::Background();
  // POSTs JSON when a body is given and GETs otherwise. A transport failure is recorded and yields
  // an empty Response.
  auto send = [&](const std::string& url, const std::string* body) {
    httpclient::Request req;
    req.url = url;
    if (body != nullptr) {
      req.method = httpclient::Method::kPost;
      req.body = *body;
      req.content_type = "application/json";
    }
    base::Result<httpclient::Response> res = http.Do(ctx, req);
    EXPECT_TRUE(res.ok()) << res.error().text();
    return res.ok() ? *res : httpclient::Response{};
  };

  auto set = StrictOrFail<dpwire::ProberSetEnvelope>(
      send(control + "/v2/probe?view=probers", nullptr).body);
  EXPECT_TRUE(set.Verify(*probe_keys).ok());

  auto signer = NewRandomEd25519Signer();
  ASSERT_TRUE(signer.ok());
  // The node id is derived from the signer's public key, as membership requires a request signed
  // by the key of its node id.
  const std::string node = dpwire::NodeIDOf((*signer)->Public());
  // The time is the system clock, within the 300 s skew, and a fresh nonce avoids a 409
  // DP_CONFLICT.
  auto join = dpwire::SignProbeMembership(node, env, "join", "velmo-test",
                                          static_cast<std::int64_t>(std::time(nullptr)),
                                          *dpwire::NewID16(), **signer);
  ASSERT_TRUE(join.ok());
  const std::string join_body = dpwire::EncodeJSON(*join);
  auto entry =
      StrictOrFail<ProberAnswer>(send(control + "/v2/probe/membership", &join_body).body).Prober;
  ASSERT_TRUE(entry.has_value());
  EXPECT_TRUE(entry->Verify(*probe_keys).ok());
  EXPECT_EQ(entry->State, "ADMITTED");

  auto assigned = StrictOrFail<AssignmentsAnswer>(
                      send(control + "/v2/probe?node=" + node + "&view=assignments", nullptr).body)
                      .Assignments.value();
  EXPECT_TRUE(assigned.Verify(*probe_keys).ok());
  // The 30 s round length comes from --round-seconds.
  EXPECT_EQ(assigned.ExpiresAt - assigned.ValidFrom, 30);
  ASSERT_EQ(assigned.Assignments.size(), 2u);
  const dpwire::ProbeAssignment& a = assigned.Assignments[0];

  // The target's node entry names the relay's own endpoint, on the relays' server.
  auto target = StrictOrFail<dpwire::NodeEntryEnvelope>(
      send(control + "/v2/node?id=" + a.Target, nullptr).body);
  EXPECT_TRUE(target.Verify(*dir_keys).ok());
  EXPECT_EQ(target.Endpoint, a.Endpoint);
  // The endpoint is the relay's own server, not a path under the control URL.
  EXPECT_FALSE(a.Endpoint.starts_with(control + "/"));

  // The hello must answer the assignment's challenge and profile, or an OK report is refused
  // DP_BAD_EVIDENCE.
  nlohmann::ordered_json hello_req;
  hello_req["client_nonce"] = a.Challenge;
  hello_req["profiles"] = {a.Profile};
  const std::string hello_body = hello_req.dump();
  httpclient::Response hello_res = send(a.Endpoint + "/v2/hello", &hello_body);
  ASSERT_EQ(hello_res.status, 200) << hello_res.body;
  HelloAnswer hello;
  ASSERT_TRUE(dpwire::DecodeJSON(hello_res.body, &hello).ok());

  dpwire::ProbeReport r;
  r.Node = node;
  r.Env = env;
  r.Round = assigned.Round;
  r.Assignment = a.ID;
  r.Target = a.Target;
  r.Profile = a.Profile;
  r.ProbeType = a.ProbeType;
  r.Challenge = a.Challenge;
  r.Result = "OK";
  r.Failure = "-";
  // Evidence and target_time must be taken from the same hello that goes into the report body.
  r.Evidence = *dpwire::HelloEvidence(hello.Hello);
  r.TargetTime = hello.Hello.ServerTime;
  r.StartedAt = r.IssuedAt = static_cast<std::int64_t>(std::time(nullptr));
  r.RTTMillis = 3;
  auto signed_report = dpwire::SignProbeReport(**signer, r);
  ASSERT_TRUE(signed_report.ok()) << signed_report.error().text();
  nlohmann::ordered_json report_req;
  report_req["hello"] = dpwire::EncodeJSONValue(hello.Hello);
  report_req["report"] = dpwire::EncodeJSONValue(*signed_report);
  const std::string report_body = report_req.dump();
  httpclient::Response report = send(control + "/v2/probe/report", &report_body);
  ASSERT_EQ(report.status, 200) << report.body;
  auto ans = StrictOrFail<ReportAnswer>(report.body);
  EXPECT_EQ(ans.Status, "ACCEPTED");
  ASSERT_TRUE(ans.Receipt.has_value());
  EXPECT_TRUE(ans.Receipt->Verify(*probe_keys).ok());
  // VERIFIED is the default verdict for OK reports.
  EXPECT_EQ(ans.Receipt->Verdict, "VERIFIED");

  // SIGTERM must end the program with exit status 0.
  const int status = devnet.Stop(SIGTERM);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace devnet
