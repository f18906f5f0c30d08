// The velmo-devnet program as a user starts it: ready line, files, served directory, and a
// clean exit on SIGTERM.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "devnet/control_plane.h"
#include "devnet/program_testutil.h"
#include "node/dpwire/directory.h"
#include "node/dpwire/json_fields.h"
#include "node/dpwire/keys.h"
#include "testsupport/https_server.h"
#include "testsupport/temp_dir.h"

namespace devnet {
namespace {

// Starts the program, checks what it wrote and serves, then stops it with sig.
void runUntil(int sig) {
  testsupport::TempDir tmp;
  const std::string dir = tmp.File("net");
  // Two relays, so the served directory below must list exactly two nodes.
  Program program({"--dir", dir, "--nodes", "2"});
  ASSERT_TRUE(program.started());
  std::smatch m;
  const std::string line = program.ReadLine();
  // m[1] is the control URL, m[2] its port and m[3] the directory, which must be the one passed.
  ASSERT_TRUE(std::regex_match(
      line, m, std::regex("devnet ready control=(https://127\\.0\\.0\\.1:([0-9]+)) dir=(.*)")))
      << line;
  EXPECT_EQ(m[3].str(), dir);

  std::string net_text;
  ASSERT_TRUE(testsupport::ReadFile(dir + "/network.json", &net_text));
  nlohmann::json net = nlohmann::json::parse(net_text);
  // network.json must name the same control URL that the ready line printed.
  EXPECT_EQ(net["control"], m[1].str());
  std::string probe_text;
  EXPECT_TRUE(testsupport::ReadFile(dir + "/probe-network.json", &probe_text));
  auto keys = dpwire::ParseKeySet(net["directory_keys"].get<std::string>());
  ASSERT_TRUE(keys.ok()) << keys.error().text();

  // The client trusts only the ca.pem the program wrote, so the request also checks that the
  // served certificate chains to it.
  httplib::SSLClient client("127.0.0.1", std::stoi(m[2].str()));
  client.set_ca_cert_path(dir + "/ca.pem");
  client.enable_server_certificate_verification(true);
  httplib::Result res = client.Get(std::string(kDirectoryPath).c_str());
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200);
  dpwire::DirectoryEnvelope e;
  ASSERT_TRUE(dpwire::DecodeJSON(res->body, &e).ok());
  // The directory must verify against the keys read from network.json.
  EXPECT_TRUE(e.Verify(*keys).ok());
  EXPECT_EQ(e.Nodes.size(), 2u);
  client.stop();

  // A clean stop is a normal exit with status 0 after the signal.
  const int status = program.Stop(sig);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ProgramTest, ServesTheWrittenPresetsUntilStopped) {
  // Each signal gets a whole fresh program and directory.
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGINT");
    runUntil(sig);
  }
}

TEST(ProgramTest, RefusesBadArguments) {
  // No arguments, a flag without a value, a negative or non-numeric count, and an unknown flag
  // must each be refused.
  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{},
                                             {"--dir"},
                                             {"--dir", "x", "--nodes", "-1"},
                                             {"--dir", "x", "--nodes", "3x"},
                                             {"--folder", "x"}}) {
    Program program(args);
    ASSERT_TRUE(program.started());
    EXPECT_EQ(program.ReadLine(), "");  // exits without the ready line
    int status = program.Wait();
    ASSERT_TRUE(WIFEXITED(status));
    // Every refused case exits with status 2.
    EXPECT_EQ(WEXITSTATUS(status), 2);
  }
}

}  // namespace
}  // namespace devnet
