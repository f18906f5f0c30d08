/*
 * Checks that wrapping joins texts and keeps sentinel identity, that HTTP status and body pass
 * through Wrap, and that Result holds either a value or an error.
 */
#include "node/base/error.h"

#include <gtest/gtest.h>

namespace base {
namespace {

TEST(ErrorTest, WrapKeepsIdentityAndText) {
  static const Error kSentinel = Error::Sentinel("unknown key");
  Error wrapped = Error::Wrap("network preset", Error::Wrap("directory_keys", kSentinel));
  EXPECT_EQ(wrapped.text(), "network preset: directory_keys: unknown key");
  EXPECT_TRUE(wrapped.Is(kSentinel));
  // Same text but a different Rep: Is compares identity, so a fresh error does not match.
  EXPECT_FALSE(Error::New("unknown key").Is(kSentinel));
  EXPECT_FALSE(Error().Is(kSentinel));
  EXPECT_TRUE(Error().ok());
}

TEST(ErrorTest, HttpStatusSurvivesWrapping) {
  Error e = Error::Wrap("fetch", Error::Http("answered 503", 503, "busy"));
  EXPECT_EQ(e.http_status(), 503);
  EXPECT_EQ(e.http_body(), "busy");
}

TEST(ResultTest, HoldsValueOrError) {
  Result<int> good = 7;
  Result<int> bad = Error::New("no");
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, 7);
  EXPECT_TRUE(good.error().ok());
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "no");
}

}  // namespace
}  // namespace base
