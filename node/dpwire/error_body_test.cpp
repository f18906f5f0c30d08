/*
 * Checks ParseErrorBody and EncodeJSON of ErrorBody. A full body decodes every field, including
 * the nested hint. Unknown keys, a capitalised key and a null hint are tolerated, while non-JSON
 * bodies and mistyped fields fail. Encoding writes only the hint members that are set, and the
 * result decodes back through DecodeStrictJSON to an equal body.
 */
#include "node/dpwire/error_body.h"

#include <gtest/gtest.h>

#include "node/dpwire/strict_json.h"

namespace dpwire {
namespace {

TEST(ErrorBody, DecodesEveryKey) {
  auto body =
      ParseErrorBody(R"({"code":"DP_NOT_FOUND","error":"no such node","hint":{"lease":"l-1",)"
                     R"("server_time":1700000000,"max_hard_delete_at":1700000600,"retry_after":30,)"
                     R"("missing":[3,5]}})");
  ASSERT_TRUE(body.ok()) << body.error().text();
  EXPECT_EQ(body->Code, kCodeNotFound);
  EXPECT_EQ(body->Error, "no such node");
  ASSERT_TRUE(body->Hint.has_value());
  // The Hint aggregate takes its values in the same order as the JSON keys: lease, server_time,
  // max_hard_delete_at, retry_after, missing.
  EXPECT_EQ(*body->Hint, (Hint{"l-1", 1700000000, 1700000600, 30, {3, 5}}));
}

TEST(ErrorBody, DecodesLeniently) {
  // The capitalised "Code" key still fills Code, the unknown "detail" object is skipped, and a
  // null hint leaves Hint empty.
  auto body = ParseErrorBody(R"({"Code":"DP_PROFILE_NOT_SERVED","detail":{"x":1},"hint":null})");
  ASSERT_TRUE(body.ok()) << body.error().text();
  EXPECT_EQ(body->Code, kCodeProfileNotServed);
  EXPECT_FALSE(body->Hint.has_value());

  // A non-JSON body, a numeric code and a fractional retry_after are each rejected rather than
  // coerced.
  EXPECT_FALSE(ParseErrorBody("<html>bad gateway</html>").ok());
  EXPECT_FALSE(ParseErrorBody(R"({"code":404})").ok());
  EXPECT_FALSE(ParseErrorBody(R"({"code":"X","hint":{"retry_after":1.5}})").ok());
}

TEST(ErrorBody, EncodesHintOnlyWithWhatIsSet) {
  EXPECT_EQ(EncodeJSON(ErrorBody{"DP_NODE_NOT_ADMITTED", "not admitted", std::nullopt}),
            R"({"code":"DP_NODE_NOT_ADMITTED","error":"not admitted"})");
  // A present but default Hint still writes an empty hint object, so whether the optional is set,
  // not what it holds, decides whether the key appears.
  EXPECT_EQ(EncodeJSON(ErrorBody{"", "", Hint{}}), R"({"code":"","error":"","hint":{}})");

  Hint hint;
  hint.RetryAfter = 30;
  hint.Missing = {1};
  const ErrorBody body{"DP_X", "later", hint};
  const std::string text = EncodeJSON(body);
  // Only the two members that were set appear, in the same order as the Hint fields.
  EXPECT_EQ(text, R"({"code":"DP_X","error":"later","hint":{"retry_after":30,"missing":[1]}})");
  ErrorBody back;
  ASSERT_TRUE(DecodeStrictJSON(text, &back).ok());
  EXPECT_EQ(back, body);
}

}  // namespace
}  // namespace dpwire
