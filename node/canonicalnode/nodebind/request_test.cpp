/*
 * Tests how one request line becomes a statement and an owner id. Lines in JSON, base64url with or
 * without padding or line breaks, and the bare-statement shape are sent through ParseRequest and
 * ParseStatement. Both must give the same statement or the same error text. Further cases cover
 * the byte limit before decoding, and repeated or case-variant keys, where both parsers must pick
 * the same winning statement and the same CheckCode. base64URL encodes locally rather than through
 * the code under test.
 */
#include "node/canonicalnode/nodebind/request.h"

#include <gtest/gtest.h>

#include <string>

#include "node/canonicalnode/nodebind/check.h"
#include "node/canonicalnode/nodebind/nodebind_testutil.h"
#include "node/dpwire/json_fields.h"

namespace nodebind {
namespace {

constexpr char kNotStatement[] = "the statement is not a node-binding-v1 statement";
constexpr char kNeither[] = "the statement is neither JSON nor base64url JSON";

// A standalone base64url encoder: whole 3-byte groups give 4 characters, one leftover byte gives 2
// characters ("==" when padded), and two leftover bytes give 3 characters ("=").
std::string base64URL(const std::string& bytes, bool pad) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    if (rest == 2) out += kAlphabet[(v >> 6) & 63];
    if (pad) out += rest == 1 ? "==" : "=";
  }
  return out;
}

canonicalnode::NodeBinding statementWithBinding(const std::string& id) {
  canonicalnode::NodeBinding b = testStatement(testSigner()->ID());
  b.Binding = id;
  return b;
}

std::string json(const canonicalnode::NodeBinding& b) { return dpwire::EncodeJSON(b); }

const std::string kIdA = "bnd_aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const std::string kIdB = "bnd_bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

TEST(RequestTest, Forms) {
  const canonicalnode::NodeBinding a = statementWithBinding(kIdA);
  const std::string owned =
      R"({"statement":)" + json(a) + R"(,"velmo_id":")" + kTestVelmoID + R"("})";
  // 2 bytes over a multiple of 3, so the padded form ends in "=".
  std::string padded_json = owned;
  while (padded_json.size() % 3 != 1) padded_json += ' ';
  struct Case {
    const char* name;
    std::string line;
    std::string velmo_id;
  };
  const Case cases[] = {
      {"json", owned, kTestVelmoID},
      {"json with white space around", " \t" + owned + "\r\n", kTestVelmoID},
      {"base64url", base64URL(owned, false), kTestVelmoID},
      {"base64url padded", base64URL(padded_json, true), kTestVelmoID},
      {"base64url in lines", base64URL(owned, false).insert(40, "\r\n"), kTestVelmoID},
      {"no owner", R"({"statement":)" + json(a) + "}", ""},
      {"owner null", R"({"statement":)" + json(a) + R"(,"velmo_id":null})", ""},
      {"owner not text", R"({"statement":)" + json(a) + R"(,"velmo_id":7})", ""},
      {"unknown keys ignored",
       R"({"v":1,"statement":)" + json(a) + R"(,"velmo_id":")" + kTestVelmoID + R"(","page":"x"})",
       kTestVelmoID},
      {"bare statement", json(a), ""},
  };
  ASSERT_TRUE(base64URL(padded_json, true).ends_with("="));
  for (const Case& c : cases) {
    base::Result<Request> req = ParseRequest(c.line);
    ASSERT_TRUE(req.ok()) << c.name << ": " << req.error().text();
    EXPECT_EQ(json(req->Statement), json(a)) << c.name;
    EXPECT_EQ(req->VelmoID, c.velmo_id) << c.name;
    base::Result<canonicalnode::NodeBinding> st = ParseStatement(c.line);
    ASSERT_TRUE(st.ok()) << c.name;
    EXPECT_EQ(json(*st), json(a)) << c.name;
  }
}

TEST(RequestTest, Refusals) {
  canonicalnode::NodeBinding no_id = statementWithBinding("");
  struct Case {
    const char* name;
    std::string line;
    const char* error;
  };
  const Case cases[] = {
      {"array", "[" + json(statementWithBinding(kIdA)) + "]", kNeither},
      {"standard base64 plus", "eyJ+In0", kNeither},
      {"standard base64 slash", "eyJ/In0", kNeither},
      {"one character too many", "eyJhIjoxfQaaa", kNeither},
      {"blank inside base64url", "eyJh Ijox", kNeither},
      {"empty", "", kNotStatement},
      {"white space only", " \t\r\n ", kNotStatement},
      {"padding only", "==", kNotStatement},
      {"bare statement without binding", json(no_id), kNotStatement},
      {"statement of the wrong type", R"({"statement":"x","velmo_id":"v"})", kNotStatement},
      {"broken JSON", R"({"statement":{)", kNotStatement},
      {"trailing data", json(statementWithBinding(kIdA)) + "{}", kNotStatement},
      {"base64url of no JSON", base64URL("hello", false), kNotStatement},
  };
  for (const Case& c : cases) {
    base::Result<Request> req = ParseRequest(c.line);
    ASSERT_FALSE(req.ok()) << c.name;
    EXPECT_EQ(req.error().text(), c.error) << c.name;
    base::Result<canonicalnode::NodeBinding> st = ParseStatement(c.line);
    ASSERT_FALSE(st.ok()) << c.name;
    EXPECT_EQ(st.error().text(), c.error) << c.name;
  }
}

TEST(RequestTest, LineLimit) {
  const std::string head = R"({"statement":)" + json(statementWithBinding(kIdA)) + R"(,"pad":")";
  const std::string tail = R"("})";
  const std::string at_limit =
      head + std::string(kMaxRequestLine - head.size() - tail.size(), 'x') + tail;
  ASSERT_EQ(at_limit.size(), kMaxRequestLine);
  EXPECT_TRUE(ParseRequest(at_limit).ok());
  // TrimSpace runs before the size check, so the added spaces and newline do not count toward the
  // limit.
  EXPECT_TRUE(ParseRequest("  " + at_limit + "\n").ok()) << "white space is not counted";
  EXPECT_EQ(decodeLine(at_limit).value(), at_limit);

  const std::string over =
      head + std::string(kMaxRequestLine - head.size() - tail.size() + 1, 'x') + tail;
  ASSERT_EQ(over.size(), kMaxRequestLine + 1);
  // The base64url prefix is never decoded, because the size check comes before decoding, so
  // cutting it short still gives "too large" and not kNeither.
  for (const std::string& line : {over, base64URL(over, false).substr(0, kMaxRequestLine + 1)}) {
    EXPECT_EQ(ParseRequest(line).error().text(), "the statement is too large");
    EXPECT_EQ(ParseStatement(line).error().text(), "the statement is too large");
  }
}

// The node shows the user the check code of ParseStatement's statement and signs
// ParseRequest's: for every line, however its keys repeat or vary in case, they must be one.
TEST(RequestTest, BothParsersTakeTheSameStatement) {
  const std::string a = json(statementWithBinding(kIdA));
  const std::string b = json(statementWithBinding(kIdB));
  const std::string v = std::string(R"(")") + kTestVelmoID + R"(")";
  const std::string w = std::string(R"(")") + kOtherVelmoID + R"(")";
  struct Case {
    const char* name;
    std::string line;
    std::string binding;  // the binding id that wins
    std::string velmo_id;
  };
  const Case cases[] = {
      {"statement twice",
       R"({"statement":)" + a + R"(,"statement":)" + b + R"(,"velmo_id":)" + v + "}", kIdB,
       kTestVelmoID},
      {"statement in another case after",
       R"({"statement":)" + a + R"(,"Statement":)" + b + R"(,"velmo_id":)" + v + "}", kIdB,
       kTestVelmoID},
      {"statement in another case before",
       R"({"STATEMENT":)" + a + R"(,"velmo_id":)" + v + R"(,"statement":)" + b + "}", kIdB,
       kTestVelmoID},
      {"statement twice, owner not text",
       R"({"statement":)" + a + R"(,"velmo_id":7,"sTaTeMeNt":)" + b + "}", kIdB, ""},
      {"owner twice", R"({"statement":)" + a + R"(,"velmo_id":)" + v + R"(,"Velmo_ID":)" + w + "}",
       kIdA, kOtherVelmoID},
      {"binding key twice inside",
       R"({"statement":{"binding":")" + kIdA + R"(","Binding":")" + kIdB + R"("},"velmo_id":)" + v +
           "}",
       kIdB, kTestVelmoID},
      {"second statement merged into the first",
       R"({"statement":)" + a + R"(,"statement":{"BINDING":")" + kIdB + R"("},"velmo_id":)" + v +
           "}",
       kIdB, kTestVelmoID},
      {"statement then null then bare keys",
       R"({"statement":)" + a + R"(,"statement":null,"binding":")" + kIdB + R"("})", kIdB, ""},
      {"bare binding twice", R"({"binding":")" + kIdA + R"(","BINDING":")" + kIdB + R"("})", kIdB,
       ""},
      {"base64url of statement twice",
       base64URL(R"({"Statement":)" + a + R"(,"statement":)" + b + R"(,"velmo_id":)" + v + "}",
                 false),
       kIdB, kTestVelmoID},
  };
  for (const Case& c : cases) {
    base::Result<Request> req = ParseRequest(c.line);
    base::Result<canonicalnode::NodeBinding> st = ParseStatement(c.line);
    ASSERT_TRUE(req.ok()) << c.name << ": " << req.error().text();
    ASSERT_TRUE(st.ok()) << c.name << ": " << st.error().text();
    EXPECT_EQ(req->Statement.Binding, c.binding) << c.name;
    EXPECT_EQ(req->VelmoID, c.velmo_id) << c.name;
    EXPECT_EQ(json(*st), json(req->Statement)) << c.name;
    // Comparing CheckCode as well as the JSON covers the case the comment above names: the code
    // shown to the user and the statement that is signed.
    EXPECT_EQ(CheckCode(*st), CheckCode(req->Statement)) << c.name;
  }
}

}  // namespace
}  // namespace nodebind
