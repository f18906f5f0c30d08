/*
 * Checks the statement header and line forms, each value the builder refuses, the rule that sets
 * must already be sorted and unique, that the first error wins, and the digest text.
 */
#include "node/canonicalnode/statement_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "node/canonicalnode/errors.h"

namespace canonicalnode {
namespace {

constexpr char kHeader[] = "velmo-korvex node-binding-v1\ndomain: velmo.korvex.node.v1/binding";
constexpr char kSetOrder[] = "canonicalnode: set is not in canonical order (sorted, no duplicates)";

TEST(StatementTextTest, HeaderAndLines) {
  EXPECT_EQ(*newCanon("binding").bytes(), kHeader);
  EXPECT_EQ(*newCanon("identity").bytes(),
            "velmo-korvex node-identity-v1\ndomain: velmo.korvex.node.v1/identity");
  // A blank and a tilde are allowed inside a line; an empty set is written as "-".
  EXPECT_EQ(*newCanon("binding").line("a", "x y ~").num("n", 0).set("s", {}).bytes(),
            std::string(kHeader) + "\na: x y ~\nn: 0\ns: -");
  // 2^53 - 1 is the largest number accepted; 2^53 is refused below.
  EXPECT_EQ(*newCanon("binding").num("n", 9007199254740991).bytes(),
            std::string(kHeader) + "\nn: 9007199254740991");
}

TEST(StatementTextTest, ForbiddenValues) {
  struct Case {
    const char* name;
    dpwire::canon built;
  };
  const Case cases[] = {
      {"empty text", newCanon("binding").line("a", "")},
      {"tab", newCanon("binding").line("a", "x\ty")},
      {"line feed", newCanon("binding").line("a", "x\n")},
      {"DEL", newCanon("binding").line("a", "\x7f")},
      {"beyond ASCII", newCanon("binding").line("a", "caf\xc3\xa9")},
      {"2^53", newCanon("binding").num("n", 9007199254740992)},
      {"negative", newCanon("binding").num("n", -1)},
      {"empty element", newCanon("binding").set("s", {""})},
      {"dash element", newCanon("binding").set("s", {"-"})},
      {"comma", newCanon("binding").set("s", {"a,b"})},
      {"blank", newCanon("binding").set("s", {"a b"})},
      // The element rules are judged before the order.
      {"bad element after disorder", newCanon("binding").set("s", {"b", "a", ""})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.built.bytes().error(), ErrNonCanonicalValue) << c.name;
  }
  EXPECT_EQ(ErrNonCanonicalValue.text(),
            "canonicalnode: canonical value contains a forbidden character or is empty");
}

TEST(StatementTextTest, SetsMustArriveSorted) {
  struct Case {
    std::vector<std::string> texts;
    std::string want;  // the value, or the error text
  };
  const Case cases[] = {
      {{"p2p", "probe.v1"}, "p2p,probe.v1"},
      {{"a"}, "a"},
      {{"B", "a"}, "B,a"},  // byte order: upper case first
      {{"probe.v1", "p2p"}, kSetOrder},
      {{"p2p", "p2p"}, kSetOrder},
      {{"a", "c", "b"}, kSetOrder},
  };
  for (const Case& c : cases) {
    base::Result<std::string> text = newCanon("binding").set("s", c.texts).bytes();
    if (text.ok()) {
      EXPECT_EQ(*text, std::string(kHeader) + "\ns: " + c.want);
    } else {
      EXPECT_EQ(text.error().text(), c.want);
    }
  }
}

// Later calls never replace the first error, whichever rule it came from.
TEST(StatementTextTest, FirstErrorStopsTheText) {
  base::Result<std::string> text =
      newCanon("binding").set("s", {"b", "a"}).line("a", "").num("n", 1).bytes();
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().text(), kSetOrder);
  EXPECT_EQ(newCanon("binding").line("a", "").set("s", {"b", "a"}).bytes().error(),
            ErrNonCanonicalValue);
}

TEST(StatementTextTest, Digest) {
  // The well-known SHA-256 values of the empty string and of "abc", with the "0x" prefix.
  EXPECT_EQ(digest(""), "0xe3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(digest("abc"), "0xba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
}  // namespace canonicalnode
