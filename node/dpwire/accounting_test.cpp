/*
 * Tests the accounting summary. ParseAccountingRow is run on valid rows and on rows that break
 * each rule, checking that the first broken rule in order names the error. Other tests cover the
 * canonical text with and without rows, the header bounds, the shortcut that skips fields already
 * checked in the row before, numbers too large to write, the 20000-row limit, the strict JSON
 * form, and verification under the key named by the summary's node id. validSummary gives a valid
 * summary that each test changes in one way.
 */
#include "node/dpwire/accounting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "node/dpwire/canon.h"
#include "node/dpwire/crypto.h"
#include "node/dpwire/json_fields.h"
#include "node/dpwire/keys.h"
#include "node/dpwire/sign_testutil.h"
#include "node/dpwire/strict_json.h"

namespace dpwire {
namespace {

constexpr std::int64_t kHour = 1767225600;  // a multiple of 3600
// Two fixed signing seeds: the relay's, whose public key yields the summary's node id, and another
// whose signatures must not verify.
constexpr char kRelaySeed[] = "39c894e1569fb526a1b2fb6b02f60f07d0d2be37aeb2d11ae9b892759f74500a";
constexpr char kOtherSeed[] = "b8666174ee001a2da7f7ee216c658f9f582164698f96a52d6524312d4a4557df";

std::shared_ptr<const Signer> signerFor(const char* seed_hex) { return signerOfSeedHex(seed_hex); }

std::string relayID() { return NodeIDOf(signerFor(kRelaySeed)->Public()); }

SignedAccounting validSummary() {
  SignedAccounting a;
  a.Node = relayID();
  a.Env = "staging";
  a.Hour = kHour;
  // Thirty days before the hour: 1767225600 - 2592000 = 1764633600, the since value in the
  // canonical text below. IssuedAt is 65 seconds into the hour, 1767225665.
  a.Since = kHour - 30 * 24 * 3600;
  a.IssuedAt = kHour + 65;
  // The rows are in strictly ascending byte order. '-' (0x2d) sorts before '0' (0x30), so the
  // whole-space row leads its space; "0" precedes "17" by its first byte, and "chat" precedes
  // "store". Each row pairs its window with a metric of the right kind, and 4095 is the highest
  // shard.
  a.Rows = {
      "chat:relay-store.v1:-:lifetime:bytes_served:123456789",
      "chat:relay-store.v1:0:current:deliveries:3",
      "chat:relay-store.v1:17:30d:readers_completed:12",
      "store:relay-store.v1:4095:current:chunks:1",
  };
  return a;
}

TEST(AccountingTest, ParseAccountingRowAcceptsValidRows) {
  // Edge values that must pass: the whole space, shards 0 and 4095, a one-character app, and
  // 9007199254740991 (2^53 - 1), the largest value accepted.
  const AccountingRow cases[] = {
      {"app", "store.v1", kWholeSpace, "lifetime", "bytes_served", 5},
      {"app", "store.v1", 4095, "current", "chunks", 1},
      {"a-1", "relay-store.v12", 0, "7d", "readers_expired", 9007199254740991},
      {"9", "x.v9999", 17, "30d", "bytes_handed_off", 12},
      {"chat", "relay-store.v1", kWholeSpace, "today", "deliveries_admitted", 1},
  };
  for (const AccountingRow& want : cases) {
    // The row text is rebuilt from the expected fields, with kWholeSpace written back as "-".
    const std::string shard = want.Shard == kWholeSpace ? "-" : std::to_string(want.Shard);
    const std::string row = want.App + ":" + want.Profile + ":" + shard + ":" + want.Window + ":" +
                            want.Metric + ":" + std::to_string(want.Value);
    base::Result<AccountingRow> got = ParseAccountingRow(row);
    ASSERT_TRUE(got.ok()) << row << ": " << got.error().text();
    EXPECT_EQ(got->App, want.App) << row;
    EXPECT_EQ(got->Profile, want.Profile) << row;
    EXPECT_EQ(got->Shard, want.Shard) << row;
    EXPECT_EQ(got->Window, want.Window) << row;
    EXPECT_EQ(got->Metric, want.Metric) << row;
    EXPECT_EQ(got->Value, want.Value) << row;
  }
}

TEST(AccountingTest, ParseAccountingRowRefusesInRuleOrder) {
  constexpr char kFields[] = "accounting row must have six fields";
  constexpr char kSpace[] = "accounting row names a malformed space";
  constexpr char kShard[] = "accounting row shard is malformed";
  constexpr char kMetric[] = "accounting row names an unknown metric for its window";
  constexpr char kWindow[] = "accounting row names an unknown window";
  constexpr char kLifetime[] = "lifetime accounting is per space, never per shard";
  constexpr char kValue[] = "accounting row value must be a positive canonical integer";
  struct Case {
    const char* row;
    const char* want;
  };
  // A row that breaks several rules reports the first in order: space, shard, metric, window,
  // lifetime shard, value. ":::::::" has eight fields and "" has one. A shard or value that has a
  // leading zero, is empty or holds a non-digit fails, and so does 2^53 as a value. "week" with
  // the gauge "chunks" reports the metric, since any window but current expects a counter, while
  // "week" with a counter reports the window.
  const Case cases[] = {
      {"app:store.v1:-:today:bytes_served:1:x", kFields},
      {"app:store.v1:-:today:bytes_served", kFields},
      {"app:store.v1:-:today:bytes_served:1:", kFields},
      {":::::::", kFields},
      {"", kFields},
      {"App:store.v1:-:today:bytes_served:1", kSpace},
      {"app:store:-:today:bytes_served:1", kSpace},
      {"app-:store.v1:x:week:nope:0", kSpace},  // the space is judged first
      {"app:store.v1:4096:current:chunks:1", kShard},
      {"app:store.v1:01:current:chunks:1", kShard},
      {"app:store.v1::current:chunks:1", kShard},
      {"app:store.v1:1a:current:chunks:1", kShard},
      {"app:store.v1:-:current:bytes_served:1", kMetric},
      {"app:store.v1:-:today:payload_bytes:1", kMetric},
      {"app:store.v1:-:week:chunks:1", kMetric},  // unknown window, gauge metric
      {"app:store.v1:-:week:bytes_served:1", kWindow},
      {"app:store.v1:-:Today:bytes_served:1", kWindow},
      {"app:store.v1:3:lifetime:bytes_served:5", kLifetime},
      {"app:store.v1:-:lifetime:bytes_served:0", kValue},
      {"app:store.v1:-:lifetime:bytes_served:05", kValue},
      {"app:store.v1:-:lifetime:bytes_served:", kValue},
      {"app:store.v1:-:lifetime:bytes_served:1/", kValue},
      {"app:store.v1:-:lifetime:bytes_served:9007199254740992", kValue},
  };
  for (const Case& c : cases) {
    base::Result<AccountingRow> got = ParseAccountingRow(c.row);
    ASSERT_FALSE(got.ok()) << c.row;
    EXPECT_EQ(got.error().text(), c.want) << c.row;
  }
}

TEST(AccountingTest, CanonicalText) {
  SignedAccounting a = validSummary();
  // Header lines come first, then "rows: " with the rows joined by commas and no spaces. With no
  // rows, the list is written as "-".
  const std::string head =
      "velmo-korvex relay-accounting-v2\ndomain: velmo.relay.v2/core/accounting\nnode: " +
      relayID() + "\nenv: staging\nhour: 1767225600\nsince: 1764633600\nissued_at: 1767225665";
  base::Result<std::string> text = a.Canonical();
  ASSERT_TRUE(text.ok()) << text.error().text();
  EXPECT_EQ(*text, head +
                       "\nrows: chat:relay-store.v1:-:lifetime:bytes_served:123456789,"
                       "chat:relay-store.v1:0:current:deliveries:3,"
                       "chat:relay-store.v1:17:30d:readers_completed:12,"
                       "store:relay-store.v1:4095:current:chunks:1");

  a.Rows.clear();
  EXPECT_EQ(*a.Canonical(), head + "\nrows: -");
}

TEST(AccountingTest, HeaderRules) {
  constexpr char kMalformed[] = "accounting summary is malformed";
  struct Case {
    const char* name;
    void (*change)(Accounting&);
    std::string want_error;  // empty: valid
  };
  // Bounds that pass: IssuedAt from Hour to Hour + 3599, and Since equal to Hour or 0. An
  // oversized row list fails as a header error even though its rows are invalid too. When an
  // invalid row is also out of order, its row error wins.
  const Case cases[] = {
      {"issued_at equal to hour", [](Accounting& a) { a.IssuedAt = a.Hour; }, ""},
      {"issued_at at the hour's last second", [](Accounting& a) { a.IssuedAt = a.Hour + 3599; },
       ""},
      {"since equal to hour", [](Accounting& a) { a.Since = a.Hour; }, ""},
      {"since zero", [](Accounting& a) { a.Since = 0; }, ""},
      {"issued_at at the next hour", [](Accounting& a) { a.IssuedAt = a.Hour + 3600; }, kMalformed},
      {"issued_at before the hour", [](Accounting& a) { a.IssuedAt = a.Hour - 1; }, kMalformed},
      {"hour not a multiple of 3600", [](Accounting& a) { a.Hour += 60; }, kMalformed},
      {"negative hour",
       [](Accounting& a) {
         // -3600 is a multiple of 3600, and the other relations hold (Since equals Hour, IssuedAt
         // lies within the hour), so only the negative start fails.
         a.Hour = a.Since = -3600;
         a.IssuedAt = -1;
       },
       kMalformed},
      {"since after hour", [](Accounting& a) { a.Since = a.Hour + 3600; }, kMalformed},
      {"since not a multiple of 3600", [](Accounting& a) { a.Since += 1; }, kMalformed},
      {"node upper-case", [](Accounting& a) { a.Node[5] = 'A'; }, kMalformed},
      {"node empty", [](Accounting& a) { a.Node.clear(); }, kMalformed},
      {"env unknown", [](Accounting& a) { a.Env = "Staging"; }, kMalformed},
      {"too many rows, before any row is read",
       [](Accounting& a) { a.Rows.assign(kMaxAccountingRows + 1, "bad"); }, kMalformed},
      {"a bad row fails the summary",
       [](Accounting& a) { a.Rows[1] = "chat:relay-store.v1:0:current:deliveries:0"; },
       "accounting row value must be a positive canonical integer"},
      {"row error before order",
       [](Accounting& a) {
         a.Rows = {"b:x.v1:-:today:chunks_served:1", "a:x.v1:-:week:chunks:1"};
       },
       "accounting row names an unknown metric for its window"},
      {"unsorted rows", [](Accounting& a) { std::swap(a.Rows[0], a.Rows[1]); },
       "accounting rows must be sorted and unique"},
      {"duplicate rows", [](Accounting& a) { a.Rows[1] = a.Rows[0]; },
       "accounting rows must be sorted and unique"},
  };
  for (const Case& c : cases) {
    SignedAccounting a = validSummary();
    c.change(a);
    base::Result<std::string> text = a.Canonical();
    if (c.want_error.empty()) {
      EXPECT_TRUE(text.ok()) << c.name << ": " << text.error().text();
    } else {
      ASSERT_FALSE(text.ok()) << c.name;
      EXPECT_EQ(text.error().text(), c.want_error) << c.name;
    }
  }
}

// A row is judged after a valid row that shares some of its leading bytes; each field
// that differs, from the first byte that differs on, must still be judged, whole.
TEST(AccountingTest, RowsAfterARowWithTheSameFirstFields) {
  // Canonical skips the rules for fields lying wholly inside the bytes a row shares with the row
  // before. "app:store.v1:1x" shares "app:store.v1:1" with this first row, ending inside the
  // shard, so "1x" is judged whole. "10:today" keeps the space and shard, but the window's metric
  // rule must run again. "apq" shares only "ap", so every field is judged.
  constexpr char kFirst[] = "app:store.v1:10:current:chunks:5";
  struct Case {
    const char* second;
    std::string want_error;  // empty: valid
  };
  const Case cases[] = {
      {"app:store.v1:10:current:deliveries:7", ""},
      {"app:store.v1:10:current:zzz:7", "accounting row names an unknown metric for its window"},
      {"app:store.v1:10:current:uploads:07",
       "accounting row value must be a positive canonical integer"},
      {"app:store.v1:10:current:uploads", "accounting row must have six fields"},
      {"app:store.v1:10:current:uploads:1:2", "accounting row must have six fields"},
      // The shared bytes end inside the shard: the longer shard is judged whole.
      {"app:store.v1:1x:current:chunks:5", "accounting row shard is malformed"},
      {"app:store.v1:11:current:chunks:5", ""},
      {"app:store.v1:4096:current:chunks:5", "accounting row shard is malformed"},
      // The same shard in another window: the window's metric and shard rules apply.
      {"app:store.v1:10:lifetime:bytes_served:5",
       "lifetime accounting is per space, never per shard"},
      {"app:store.v1:10:today:chunks:5", "accounting row names an unknown metric for its window"},
      {"app:store.v1:10:week:chunks_served:5", "accounting row names an unknown window"},
      {"app:store.v1:10:today:chunks_served:5", ""},
      // The shared bytes end inside the space.
      {"app:store.v1x:1:current:chunks:5", "accounting row names a malformed space"},
      {"app:store.v2:1:current:chunks:5", ""},
      {"apq:store.v1:1:current:chunks:5", ""},
      {"apq-:store.v1:1:current:chunks:5", "accounting row names a malformed space"},
      // Order is judged after the row itself.
      {"app:store.v1:10:current:chunks:4", "accounting rows must be sorted and unique"},
      {"app:store.v1:10:current:chunks:5", "accounting rows must be sorted and unique"},
      {"app:store.v1:10:current:chunks:",
       "accounting row value must be a positive canonical integer"},
  };
  // The rows ending in 4 and in 5 are valid but not above the first row, so they fail the order
  // rule. The empty value is caught as a row error before its order is judged.
  for (const Case& c : cases) {
    SignedAccounting a = validSummary();
    a.Rows = {kFirst, c.second};
    base::Result<std::string> text = a.Canonical();
    if (c.want_error.empty()) {
      EXPECT_TRUE(text.ok()) << c.second << ": " << text.error().text();
    } else {
      ASSERT_FALSE(text.ok()) << c.second;
      EXPECT_EQ(text.error().text(), c.want_error) << c.second;
    }
  }
}

TEST(AccountingTest, NumbersBeyondTheCanonicalRangeFailTheText) {
  // The last hour that starts below 2^53 passes the header rules, but its later seconds
  // cannot be written.
  SignedAccounting a = validSummary();
  a.Hour = kMaxCanonicalNumber / 3600 * 3600;
  a.Since = a.Hour;
  // Hour + 3599 passes the header's bound of less than Hour + 3600, so the failure comes from
  // writing the number, not from the header rules.
  a.IssuedAt = a.Hour + 3599;
  ASSERT_GT(a.IssuedAt, kMaxCanonicalNumber);
  EXPECT_EQ(a.Canonical().error(), ErrForbiddenCharacter);
  a.IssuedAt = a.Hour;
  EXPECT_TRUE(a.Canonical().ok());
}

TEST(AccountingTest, TwentyThousandRows) {
  SignedAccounting a = validSummary();
  a.Rows.clear();
  a.Rows.reserve(kMaxAccountingRows);
  char row[64];
  for (std::size_t i = 0; i < kMaxAccountingRows; ++i) {
    // Zero-padded names make byte order follow i, so the rows stay ascending. Values start at 1
    // because 0 is refused.
    std::snprintf(row, sizeof row, "s%05zu:store.v1:-:today:bytes_served:%zu", i, i + 1);
    a.Rows.emplace_back(row);
  }
  base::Result<std::string> text = a.Canonical();
  ASSERT_TRUE(text.ok()) << text.error().text();
  // 20000 rows are joined by 19999 commas, and the last is named s19999 with value 20000.
  EXPECT_EQ(std::count(text->begin(), text->end(), ','), kMaxAccountingRows - 1);
  EXPECT_TRUE(text->ends_with(",s19999:store.v1:-:today:bytes_served:20000"));

  // A 20001st row, valid and sorting after the others ('t' above 's'), still fails with the header
  // error because the row count is judged first.
  a.Rows.push_back("t:store.v1:-:today:bytes_served:1");
  EXPECT_EQ(a.Canonical().error().text(), "accounting summary is malformed");
}

TEST(AccountingTest, JsonForm) {
  // The JSON holds the summary's fields in the order Fields names them, then sig. Encoding the
  // decoded value gives back the same bytes.
  const std::string json =
      R"({"node":")" + relayID() +
      R"(","env":"staging","hour":1767225600,"since":1767225600,"issued_at":1767225600,)"
      R"("rows":[],"sig":"0xab"})";
  SignedAccounting a;
  ASSERT_TRUE(DecodeStrictJSON(json, &a).ok());
  EXPECT_EQ(a.Node, relayID());
  EXPECT_EQ(a.Hour, kHour);
  EXPECT_EQ(a.IssuedAt, kHour);
  EXPECT_TRUE(a.Rows.empty());
  EXPECT_EQ(a.Sig, "0xab");
  EXPECT_EQ(EncodeJSON(a), json);

  // The relay sends no "v".
  SignedAccounting b;
  EXPECT_FALSE(DecodeStrictJSON(R"({"v":"relay-accounting-v2"})", &b).ok());
}

// A summary signed by the relay verifies both through VerifyAccounting and through VerifyObject
// with NodeKey of its node. Changing one digit of a row, or signing with another key, gives
// ErrBadSignature. An added bad row gives that row's error instead, and a node of just "0x" gives
// NodeKey's error.
TEST(AccountingTest, VerifiedWithTheRelaysOwnKey) {
  std::shared_ptr<const Signer> relay = signerFor(kRelaySeed);
  SignedAccounting a = validSummary();
  base::Result<std::string> sig = SignObject(a, *relay);
  ASSERT_TRUE(sig.ok());
  a.Sig = *sig;
  EXPECT_TRUE(VerifyAccounting(a).ok());
  EXPECT_TRUE(VerifyObject(a, *NodeKey(a.Node), a.Sig).ok());

  SignedAccounting changed = a;
  changed.Rows[0] = "chat:relay-store.v1:-:lifetime:bytes_served:123456780";
  EXPECT_EQ(VerifyAccounting(changed), ErrBadSignature);

  SignedAccounting by_other = a;
  by_other.Sig = *SignObject(a, *signerFor(kOtherSeed));
  EXPECT_EQ(VerifyAccounting(by_other), ErrBadSignature);

  SignedAccounting malformed = a;
  malformed.Rows.push_back("zz:relay-store.v1:-:lifetime:bytes_served:0");
  EXPECT_EQ(VerifyAccounting(malformed).text(),
            "accounting row value must be a positive canonical integer");

  SignedAccounting no_node = a;
  no_node.Node = "0x";
  EXPECT_EQ(VerifyAccounting(no_node).text(), "node identity must be 0x + 64 lowercase hex");
}

}  // namespace
}  // namespace dpwire
