// Request lines, owner checks and check codes against vectors made by an independent
// implementation (testdata/golden/statements.json).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "node/canonicalnode/nodebind/check.h"
#include "node/canonicalnode/nodebind/request.h"
#include "node/dpwire/golden_testutil.h"
#include "node/dpwire/json_fields.h"
#include "node/dpwire/strict_json.h"

namespace nodebind {
namespace {

// Loaded once on first use and shared by both tests.
const nlohmann::json& golden() {
  static const nlohmann::json g = dpwire::loadGolden("statements.json");
  return g;
}

// A decoding failure is recorded as a test failure, but a default binding is still returned so the
// loop goes on to the other checks.
canonicalnode::NodeBinding decodeBinding(const nlohmann::json& json) {
  canonicalnode::NodeBinding b;
  base::Error err = dpwire::DecodeStrictJSON(json.dump(), &b);
  EXPECT_TRUE(err.ok()) << err.text();
  return b;
}

TEST(GoldenRequestsTest, RequestLines) {
  int checked = 0;
  for (const nlohmann::json& c : golden()["binding_requests"]) {
    const std::string name = c["name"];
    const canonicalnode::NodeBinding want = decodeBinding(c["statement"]);
    base::Result<Request> req = ParseRequest(c["line"].get<std::string>());
    ASSERT_TRUE(req.ok()) << name << ": " << req.error().text();
    EXPECT_EQ(dpwire::EncodeJSON(req->Statement), dpwire::EncodeJSON(want)) << name;
    EXPECT_EQ(req->VelmoID, c["velmo_id"].get<std::string>()) << name;
    // The check code must match whether the line is parsed as a full request or with
    // ParseStatement alone.
    EXPECT_EQ(CheckCode(req->Statement), c["check_code"].get<std::string>()) << name;
    base::Result<canonicalnode::NodeBinding> st = ParseStatement(c["line"].get<std::string>());
    ASSERT_TRUE(st.ok()) << name;
    EXPECT_EQ(CheckCode(*st), c["check_code"].get<std::string>()) << name;

    base::Error owner = CheckOwner(req->VelmoID, req->Statement);
    // A null owner_error means CheckOwner must return no error; otherwise its text must match
    // exactly.
    if (c["owner_error"].is_null()) {
      EXPECT_FALSE(owner) << name << ": " << owner.text();
    } else {
      EXPECT_EQ(owner.text(), c["owner_error"].get<std::string>()) << name;
    }
    ++checked;
  }
  // A lower bound, so a missing or emptied vector list cannot pass with nothing checked.
  EXPECT_GE(checked, 3);
}

TEST(GoldenRequestsTest, BindingsCommitmentAndCode) {
  int checked = 0;
  for (const nlohmann::json& c : golden()["bindings"]) {
    // Cases expected to fail decoding are skipped; every remaining binding must pass CheckOwner
    // for its own velmo_id.
    if (c.contains("expect_error")) continue;
    const canonicalnode::NodeBinding b = decodeBinding(c["json"]);
    EXPECT_EQ(CheckCode(b), c["check_code"].get<std::string>()) << c["name"];
    EXPECT_EQ(rootCommitment(c["velmo_id"].get<std::string>(), b.Nonce),
              c["root_commitment"].get<std::string>())
        << c["name"];
    EXPECT_FALSE(CheckOwner(c["velmo_id"].get<std::string>(), b)) << c["name"];
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace nodebind
