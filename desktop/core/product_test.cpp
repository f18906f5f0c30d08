#include <gtest/gtest.h>

#include "desktop/core/cards.h"

namespace vk {
namespace {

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
      {"Connection refused", "Connection refused"},
      {"join refused: NOT_ADMITTED by the control plane",
       "join refused: NOT_A_MEMBER by the network"},
      {"admission closed; control plane control plane", "joining closed; network network"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(product::errorText(c.error), c.text) << c.error;
}

}  // namespace
}  // namespace vk
