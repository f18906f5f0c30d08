/*
 * Table tests for the product wording helpers: the order of the name choice, the known platform
 * targets, and which error checks win when several match. Expected texts carry the Linux wording
 * that platformText gives for the platform placeholders.
 */
#include <gtest/gtest.h>

#include "desktop/core/cards.h"

namespace vk {
namespace {

// An empty name counts as no name, and an empty env with no name gives the dash.
TEST(ProductEnvironmentName, NameFirstThenTheEnvironmentWord) {
  const struct {
    std::string env;
    std::optional<std::string> name;
    std::string result;
  } cases[] = {
      {"development", "Velmo Devnet", "Velmo Devnet"},
      {"", "Velmo Devnet", "Velmo Devnet"},
      {"development", std::nullopt, "Velmo DEV"},
      {"development", "", "Velmo DEV"},
      {"test", std::nullopt, "Velmo TEST"},
      {"production", std::nullopt, "Velmo"},
      {"staging", std::nullopt, "staging"},
      {"Production", std::nullopt, "Production"},
      {"", std::nullopt, "—"},
      {"", "", "—"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(product::environmentName(c.env, c.name), c.result) << c.env;
  }
}

// Matching is exact and case-sensitive. Targets not in the table are shown as given.
TEST(ProductPlatformName, NamesTheKnownTargets) {
  const struct {
    std::string platform;
    std::string name;
  } cases[] = {
      {"linux/amd64", "Linux · x86-64"},
      {"linux/arm64", "Linux · ARM64"},
      {"darwin/arm64", "macOS · Apple Silicon"},
      {"darwin/amd64", "macOS · Intel"},
      {"windows/amd64", "windows/amd64"},
      {"Linux/amd64", "Linux/amd64"},
      {"", "—"},
  };
  for (const auto& c : cases) EXPECT_EQ(product::platformName(c.platform), c.name) << c.platform;
}

// The second case holds all three kinds of word and still gets the not-open text, because the
// first check decides.
TEST(ProductErrorText, FirstMatchingTestDecides) {
  const std::string notOpen =
      "the network does not take contributions from Linux yet. This computer joins by itself "
      "once it does.";
  const std::string notBound =
      "this computer is not bound to a Velmo ID yet. Bind it to your Velmo ID first.";
  const std::string unreachable =
      "the network could not be reached. It is tried again automatically.";
  const struct {
    std::string error;
    std::string text;
  } cases[] = {
      {"join: PLATFORM_NOT_OPEN", notOpen},
      {"PLATFORM_NOT_OPEN after OWNER_BINDING_REQUIRED, unreachable", notOpen},
      {"join refused: OWNER_BINDING_REQUIRED", notBound},
      {"DP_NODE_NOT_ADMITTED (timeout)", notBound},
      {"control plane unreachable", unreachable},
      {"dial tcp: lookup control.example: no such host", unreachable},
      {"Get https://c/: timeout", unreachable},
      {"connect: connection refused", unreachable},
      // What the daemon reports from libcurl when the network is gone.
      {"Post \"https://127.0.0.1:8443/v2/probe/membership\": Failed to connect to 127.0.0.1 "
       "port 8443 after 1 ms: Couldn't connect to server",
       unreachable},
      {"Get \"https://c.example/\": Could not resolve host: c.example", unreachable},
      {"Post \"https://c/\": Operation timed out after 10001 milliseconds with 0 bytes received",
       unreachable},
      {"Post \"https://c/\": context deadline exceeded", unreachable},
      {"Post \"https://c/\": Recv failure: Connection reset by peer", unreachable},
      {"Connection refused", unreachable},
      // A TLS failure is an answer that was not trusted, not an unreachable network.
      {"Get \"https://c/\": SSL certificate problem: unable to get local issuer certificate",
       "Get \"https://c/\": SSL certificate problem: unable to get local issuer certificate"},
      {"join refused: NOT_ADMITTED by the control plane",
       "join refused: NOT_A_MEMBER by the network"},
      {"admission closed; control plane control plane", "joining closed; network network"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(product::errorText(c.error), c.text) << c.error;
}

}  // namespace
}  // namespace vk
