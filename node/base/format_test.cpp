/*
 * Checks that Format writes each verb and each misuse exactly as Go's fmt would, text for text.
 */
#include "node/base/format.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(FormatTest, Verbs) {
  const Error err = Error::New("dial tcp: refused");
  const std::map<std::string, std::string> hello = {{"relay.v2", "verified"},
                                                    {"probe.v1", "failed:TIMEOUT"}};
  const std::vector<std::string> list = {"a", "b"};
  EXPECT_EQ(Format("event=network state=%s reason=%q", "unreachable", "no \"route\"\n"),
            R"(event=network state=unreachable reason="no \"route\"\n")");
  EXPECT_EQ(Format("generation %d, %d admitted", std::int64_t{7}, 3u), "generation 7, 3 admitted");
  EXPECT_EQ(Format("%d", std::int64_t{-12}), "-12");
  EXPECT_EQ(Format("confirmed=%t", true), "confirmed=true");
  // The literal 0600 is octal (384 in decimal), so %o writes it back as "600".
  EXPECT_EQ(Format("mode %o", 0600), "mode 600");
  EXPECT_EQ(Format("fatal: %v", err), "fatal: dial tcp: refused");
  EXPECT_EQ(Format("error=%q", err), R"(error="dial tcp: refused")");
  EXPECT_EQ(Format("wrapped: %w", err), "wrapped: dial tcp: refused");
  // A default Error is absent and prints as "<nil>".
  EXPECT_EQ(Format("%v", Error()), "<nil>");
  // The map prints in key order, so "probe.v1" comes first even though it was inserted second.
  EXPECT_EQ(Format("hello=%v", hello), "hello=map[probe.v1:failed:TIMEOUT relay.v2:verified]");
  EXPECT_EQ(Format("%v", std::map<std::string, std::string>()), "map[]");
  EXPECT_EQ(Format("%v", list), "[a b]");
  EXPECT_EQ(Format("100%% %s", std::string("done")), "100% done");
  EXPECT_EQ(Format("no verbs"), "no verbs");
}

TEST(FormatTest, MistakesShowAsGoShowsThem) {
  EXPECT_EQ(Format("%d", "x"), "%!d(string=x)");
  EXPECT_EQ(Format("%s", 5), "%!s(int=5)");
  EXPECT_EQ(Format("%t", 1), "%!t(int=1)");
  // The second %d has no argument left and shows MISSING, while the first prints normally.
  EXPECT_EQ(Format("%d %d", 1), "1 %!d(MISSING)");
  EXPECT_EQ(Format("%d", 1, "x"), "1%!(EXTRA string=x)");
  EXPECT_EQ(Format("end %"), "end %!(NOVERB)");
}

}  // namespace
}  // namespace base
