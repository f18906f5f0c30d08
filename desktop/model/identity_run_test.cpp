#include "desktop/model/identity_run.h"

#include <gtest/gtest.h>

#include <string>

namespace vk {
namespace {

// What a real run can hardly be made to do in a test: end by a signal, print bytes that are
// not UTF-8, or blanks beyond ASCII (the supervisor's tests run the rest through a daemon).
TEST(IdentityOfRun, TakesTheNodeIdOfACleanExitAndWordsEveryOtherEnd) {
  const std::string id = "0x" + std::string(32, 'a') + std::string(32, '9');
  const std::string prefix = "Could not create or read the node identity: ";
  const struct {
    const char* what;
    ExitStatus status;
    std::string output;
    std::string errors;
    std::optional<std::string> nodeId;
    std::string error;
  } cases[] = {
      {"the NodeID", {true, 0, 0}, id + "\n", "", id, ""},
      {"in blanks beyond ASCII", {true, 0, 0}, "\xc2\xa0" + id + "\xe3\x80\x80", "", id, ""},
      {"and a warning on standard error", {true, 0, 0}, id + "\n", "slow disk\n", id, ""},
      {"killed", {false, 0, 9}, id + "\n", "", std::nullopt, prefix + "exit 9"},
      {"an error that is not UTF-8",
       {true, 1, 0},
       "",
       "bad \xff byte\n",
       std::nullopt,
       prefix + "bad \xef\xbf\xbd byte"},
      {"an error of blanks alone", {true, 1, 0}, "", " \n", std::nullopt, prefix},
  };
  for (const auto& c : cases) {
    const NodeIdentity identity = identityOfRun(c.status, c.output, c.errors);
    EXPECT_EQ(identity.nodeId, c.nodeId) << c.what;
    EXPECT_EQ(identity.error, c.error) << c.what;
  }
}

}  // namespace
}  // namespace vk
