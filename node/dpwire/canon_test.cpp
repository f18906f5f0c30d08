/*
 * Tests the canonical text builder and its helpers: the two header lines newCanon writes, the
 * character rules every value must pass, and how numbers, sets and sequences are written. It also
 * covers the wire integer parser, endpoint checking, random ids, domain hashing and the streaming
 * SHA-256 hasher. Each builder test starts a canon with newCanon, chains line, num, set, seq or
 * joined onto it, and reads the outcome from bytes(), which gives either the whole text or an
 * error. Most tests are tables of cases run in a loop, and each failure prints the input that
 * caused it.
 */
#include "node/dpwire/canon.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "node/dpwire/crypto.h"
#include "node/dpwire/patterns.h"

namespace dpwire {
namespace {

using Texts = std::vector<std::string>;

// The text is two header lines built from the two names given to newCanon, then one "key: value"
// line per call in call order. Lines are joined by line feeds, with none after the last.
TEST(CanonTest, MembershipRequestText) {
  const std::string node = "0x" + std::string(64, 'c');
  const std::string nonce = "0x" + std::string(32, '5');
  base::Result<std::string> text = newCanon("probe-membership", "probe.v1")
                                       .line("node", node)
                                       .line("env", "staging")
                                       .line("action", "join")
                                       .line("software", "velmo-desktop-node/1.0.0")
                                       .num("ts", 1700000000)
                                       .line("nonce", nonce)
                                       .bytes();
  // The error text is streamed into the failure message, so a refusal names its reason.
  ASSERT_TRUE(text.ok()) << text.error().text();
  EXPECT_EQ(*text,
            "velmo-korvex relay-probe-membership-v2\n"
            "domain: velmo.relay.v2/probe.v1/probe-membership\n"
            "node: " +
                node +
                "\n"
                "env: staging\n"
                "action: join\n"
                "software: velmo-desktop-node/1.0.0\n"
                "ts: 1700000000\n"
                "nonce: " +
                nonce);
}

TEST(CanonTest, HeaderOnlyAndEmptyListsEndWithoutLineFeed) {
  EXPECT_EQ(*newCanon("directory", "core").bytes(),
            "velmo-korvex relay-directory-v2\ndomain: velmo.relay.v2/core/directory");
  // An empty set and an empty sequence are each written as a single "-" rather than an empty
  // value, which line() would refuse.
  EXPECT_EQ(*newCanon("hello", "core").set("a", {}).seq("b", {}).bytes(),
            "velmo-korvex relay-hello-v2\ndomain: velmo.relay.v2/core/hello\na: -\nb: -");
}

TEST(CanonTest, TextValues) {
  struct Case {
    std::string value;
    bool ok;
  };
  // Accepted values are printable ASCII, a lone space included. Refused values are the empty text,
  // any byte at or above 0x80, tab, line feed, carriage return, DEL and an embedded NUL. The NUL
  // case needs the three-argument string constructor, because a plain literal would stop at the
  // NUL.
  const Case cases[] = {
      {"plain", true},  {"with space ~!", true}, {" ", true},
      {"", false},      {"caf\xc3\xa9", false},  // accented e
      {"a\tb", false},  {"a\nb", false},         {"a\rb", false},
      {"a\x7f", false}, {"\x80", false},         {std::string("a\0b", 3), false},
  };
  for (const Case& c : cases) {
    base::Result<std::string> text = newCanon("node", "core").line("k", c.value).bytes();
    // Quoting the value in the message makes leading spaces and empty values visible.
    ASSERT_EQ(text.ok(), c.ok) << "\"" << c.value << "\"";
    if (c.ok) {
      EXPECT_TRUE(text->ends_with("\nk: " + c.value));
    } else {
      // Every refused value reports the same error kind and text, whichever character caused it.
      EXPECT_TRUE(text.error().Is(ErrForbiddenCharacter));
      EXPECT_EQ(text.error().text(), "canonical value contains a forbidden character");
    }
  }
}

// joined writes the same line and applies the same rule as line() of the joined value.
TEST(CanonTest, JoinedPartsMatchTheJoinedLine) {
  // Empty parts join into texts with leading, trailing or only spaces. For example, {"", "b"}
  // gives " b", which is accepted, while {""} gives "", which is refused. Other cases carry a line
  // feed, DEL or a non-ASCII byte, and a 300-byte part also covers long values.
  const std::vector<std::vector<std::string>> cases = {
      {"a"},
      {"a", "b", "c"},
      {"", "b"},
      {"", ""},
      {""},
      {"a b", "~"},
      {"a", "b\n"},
      {"a\x7f", "b"},
      {"\x80", "b"},
      {"caf\xc3\xa9"},
      {std::string(300, 'x'), std::string(1, ' ')},
  };
  for (const std::vector<std::string>& parts : cases) {
    std::string value;
    // The expected value joins the parts with single spaces, so {"a", "b", "c"} gives "a b c".
    for (std::size_t i = 0; i < parts.size(); ++i) value += (i > 0 ? " " : "") + parts[i];
    const base::Result<std::string> want = newCanon("node", "core").line("k", value).bytes();
    canon c = newCanon("node", "core");
    // joined takes a braced list, so each list size needs its own call; three is the largest size
    // in the cases above.
    switch (parts.size()) {
      case 1:
        c.joined("k", {parts[0]});
        break;
      case 2:
        c.joined("k", {parts[0], parts[1]});
        break;
      default:
        c.joined("k", {parts[0], parts[1], parts[2]});
    }
    const base::Result<std::string> got = std::move(c).bytes();
    ASSERT_EQ(got.ok(), want.ok()) << "\"" << value << "\"";
    if (want.ok()) {
      EXPECT_EQ(*got, *want);
    } else {
      EXPECT_TRUE(got.error().Is(ErrForbiddenCharacter));
    }
  }
}

TEST(CanonTest, Numbers) {
  struct Case {
    std::int64_t n;
    const char* want;  // nullptr: refused
  };
  // The largest accepted number is 9007199254740991, which is 2^53 − 1. One more, any negative
  // number and INT64_MIN are refused, with the same error kind as a bad text.
  const Case cases[] = {
      {0, "0"},
      {42, "42"},
      {9007199254740991, "9007199254740991"},
      {9007199254740992, nullptr},
      {-1, nullptr},
      {INT64_MIN, nullptr},
  };
  for (const Case& c : cases) {
    base::Result<std::string> text = newCanon("node", "core").num("n", c.n).bytes();
    if (c.want == nullptr) {
      ASSERT_FALSE(text.ok()) << c.n;
      EXPECT_TRUE(text.error().Is(ErrForbiddenCharacter));
    } else {
      ASSERT_TRUE(text.ok()) << c.n;
      EXPECT_TRUE(text->ends_with(std::string("\nn: ") + c.want)) << *text;
    }
  }
}

TEST(CanonTest, JoinSet) {
  struct Case {
    Texts in;
    std::string want;
  };
  // JoinSet sorts by byte value and drops duplicates, so {"b", "a", "b"} gives "a,b". 'B' (0x42)
  // and '_' (0x5F) sort before 'a' (0x61). The empty set is "-". A member that is empty, is "-",
  // or holds a space or comma turns the whole result into "!".
  const Case cases[] = {
      {{"b", "a", "b"}, "a,b"},
      {{}, "-"},
      {{"x"}, "x"},
      {{"B", "a", "_"}, "B,_,a"},  // byte order
      {{"a", "b c"}, "!"},
      {{"-"}, "!"},
      {{"a", ""}, "!"},
      {{"a,b"}, "!"},
  };
  for (const Case& c : cases) {
    // Comparing copy with the input afterwards confirms JoinSet sorts and de-duplicates without
    // changing its argument.
    Texts copy = c.in;
    EXPECT_EQ(JoinSet(copy), c.want);
    EXPECT_EQ(copy, c.in) << "caller's list changed";
  }
  // A malformed set still makes a line (": !"), not an error.
  EXPECT_TRUE(newCanon("node", "core").set("s", {"a b"}).bytes()->ends_with("\ns: !"));
}

TEST(CanonTest, Sequences) {
  struct Case {
    Texts in;
    const char* want;  // nullptr: refused
  };
  // Unlike a set, a sequence keeps order and duplicates, and a bad member makes bytes() fail
  // instead of writing "!". A member may start or end with '-' but may not be just "-", be empty,
  // hold a comma or space, or hold any byte line() refuses.
  const Case cases[] = {
      {{"b", "a"}, "b,a"},
      {{"b", "b"}, "b,b"},
      {{}, "-"},
      {{"a,b"}, nullptr},
      {{"a b"}, nullptr},
      {{"-"}, nullptr},
      {{""}, nullptr},
      {{"caf\xc3\xa9"}, nullptr},
      {{"a", "b\x7f"}, nullptr},
      {{"a", "\x1f"}, nullptr},
      {{"a", "-"}, nullptr},
      {{"a", ""}, nullptr},
      {{"a", "b c"}, nullptr},
      {{"a", "-b", "c-"}, "a,-b,c-"},
  };
  for (const Case& c : cases) {
    base::Result<std::string> text = newCanon("node", "core").seq("q", c.in).bytes();
    if (c.want == nullptr) {
      ASSERT_FALSE(text.ok());
      EXPECT_TRUE(text.error().Is(ErrForbiddenCharacter));
    } else {
      ASSERT_TRUE(text.ok());
      EXPECT_TRUE(text->ends_with(std::string("\nq: ") + c.want)) << *text;
    }
  }
}

TEST(CanonTest, FirstErrorStopsTheText) {
  canon c = newCanon("node", "core");
  // The empty value for "b" is refused; the later valid calls still chain, but the text as a whole
  // fails with that refusal's error kind.
  c.line("a", "ok").line("b", "").line("c", "fine").num("d", 1);
  base::Result<std::string> text = c.bytes();
  ASSERT_FALSE(text.ok());
  EXPECT_TRUE(text.error().Is(ErrForbiddenCharacter));
}

TEST(CanonTest, ParseWireInt) {
  struct Case {
    std::string text;
    std::int64_t want;
    const char* err;
  };
  // Only plain decimal digits pass, with no sign, space or exponent, and no leading zero except
  // "0" itself. Sixteen digits above 2^53 − 1 get "out of range", while seventeen digits get the
  // shape error instead.
  const Case cases[] = {
      {"0", 0, nullptr},
      {"12", 12, nullptr},
      {"9007199254740991", 9007199254740991, nullptr},
      {"9007199254740992", 0, "integer out of range"},
      {"9999999999999999", 0, "integer out of range"},
      {"99999999999999999", 0, "not a canonical non-negative integer"},
      {"0123", 0, "not a canonical non-negative integer"},
      {"00", 0, "not a canonical non-negative integer"},
      {"+1", 0, "not a canonical non-negative integer"},
      {"-1", 0, "not a canonical non-negative integer"},
      {" 1", 0, "not a canonical non-negative integer"},
      {"1e3", 0, "not a canonical non-negative integer"},
      {"", 0, "not a canonical non-negative integer"},
  };
  for (const Case& c : cases) {
    base::Result<std::int64_t> got = ParseWireInt(c.text);
    if (c.err == nullptr) {
      ASSERT_TRUE(got.ok()) << c.text;
      EXPECT_EQ(*got, c.want);
    } else {
      ASSERT_FALSE(got.ok()) << c.text;
      EXPECT_EQ(got.error().text(), c.err) << c.text;
    }
  }
}

TEST(CanonTest, IsEndpoint) {
  struct Case {
    std::string text;
    bool want;
  };
  const Case cases[] = {
      {"https://relay.example", true},
      {"http://relay.example:8080/v1", true},
      {"http://127.0.0.1:9/a/b", true},
      {"HTTPS://Relay.Example", true},
      {"http://[::1]:8443/p", true},
      {"http://[2001:db8::7]", true},
      {"https://h/%7Euser/a:b@c", true},
      {"https://h/caf\xc3\xa9", true},
      {"https://h\xc3\xa9.example", true},
      {"https://h/a\xff", true},  // an invalid byte reads as U+FFFD, which is allowed
      {"https://h:", true},       // the port's digits are optional
      {"https://relay.example/", false},
      {"http://relay.example:8080/v1/", false},
      {"https://relay.example?x=1", false},
      {"https://relay.example?", false},
      {"https://relay.example/v1?", false},
      {"https://relay.example#frag", false},
      {"https://relay.example#", false},
      {"https://user@relay.example", false},
      {"https://@relay.example", false},
      {"https://user:pw@relay.example", false},
      {"https://relay,example", false},
      {"https://relay.example/a,b", false},
      {"https://relay example", false},
      {"https://relay.example/a b", false},
      {" https://relay.example", false},
      {"https://relay.example/\t", false},
      {"https://relay.example/\x7f", false},
      {"ftp://relay.example", false},
      {"https://" + std::string(248, 'a'), true},  // 256 bytes
      {"https://" + std::string(249, 'a'), false},
      {"", false},
      {"relay.example", false},
      {"//relay.example", false},
      {"http:relay.example", false},
      {"http:/relay.example", false},
      {"https://", false},
      {"https://:443", false},
      {"https:///path", false},
      {"https://h:44x", false},
      {"https://h:1:2", false},
      {"https://[::1", false},
      {"https://[::1]x", false},
      {"https://[not-ip]", false},
      {"https://[fe80::1%25eth0]", false},
      {"https://h/%zz", false},
      {"https://h/%4", false},
      {"https://h/a%41", true},
      {"https://h%41.example/p", true},
      {"https://h%41:8443", true},
      {"https://h%4", false},
      {"https://h%zz.example", false},
      {"https://h%/p", false},
      {"https://h/~a!$&'()*+;=", true},
      {"https://h/a\"b", false},
      {"https://h\"/p", false},
      {"https://h/a[b", false},
      {"https://h[", false},
      {"https://h\\x", false},
      {"https://h/a|b", false},
      {"1http://h", false},
      {"httpx://h", false},
      {"hTtPs://h", true},
      {"https//h", false},
      {"http+s://h", false},
      {"http\x13://h", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsEndpoint(c.text), c.want) << "\"" << c.text << "\"";
  }
}

TEST(CanonTest, NewID16) {
  // Comparing two ids only guards against a constant result; their form is whatever hex16Pattern
  // accepts.
  base::Result<std::string> a = NewID16();
  base::Result<std::string> b = NewID16();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_TRUE(hex16Pattern.Match(*a)) << *a;
  EXPECT_NE(*a, *b);
}

TEST(CanonTest, DigestAndDomainHash) {
  EXPECT_EQ(Digest(""), "0xe3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(DomainHash("d", {}),
            "0x18ac3e7343f016890c510e93f935261169d9e3f565436429830faf0934f4f8e4");
  EXPECT_EQ(DomainHash("d", {"", ""}),
            "0xca1c3633911c17845bd8eff2eca3cba6a399e1fcc00b9f3e18248f85b7ed005f");
  EXPECT_EQ(DomainHash("d", {"a", "b"}),
            "0x6c9f194b58ea0eadfb305ad95cd6c836c46e071b481264fa9626e7ca60f15e9a");
  // DomainHash over "d" with parts "a" and "b" equals the digest of "d\na\nb". The fixed digests
  // above pin the empty list and two empty parts, so those edge cases cannot drift.
  EXPECT_EQ(DomainHash("d", {"a", "b"}), Digest("d\na\nb"));
  // The same over views, short and long parts.
  EXPECT_EQ(DomainHashOf("d", {}), DomainHash("d", {}));
  EXPECT_EQ(DomainHashOf("d", {"", ""}), DomainHash("d", {"", ""}));
  // With the 4 bytes "d\na\n" in front, lengths 505 to 511 make totals of 509 to 515, straddling
  // 512. Any handling in DomainHashOf that switches at that size is therefore tested on both
  // sides, and 0 and 2000 cover the short and long ends.
  for (std::size_t n : {0u, 505u, 506u, 507u, 508u, 509u, 510u, 511u, 2000u}) {
    const std::string long_part(n, 'p');
    EXPECT_EQ(DomainHashOf("d", {"a", long_part}), Digest("d\na\n" + long_part)) << n;
  }
}

// A stream fed in parts, and every copy of it, hashes what it was given in all; taking a
// digest changes nothing.
TEST(CanonTest, Sha256StreamAndItsCopies) {
  // "d" plus 64 bytes is 65 bytes: one full SHA-256 block plus 1 byte still pending in the state
  // that copies will inherit.
  const std::string block(64, 'b');
  Sha256Stream prefix;
  prefix.Update("d").Update("").Update(block);
  EXPECT_EQ(PrefixedHex(prefix.Digest()), Digest("d" + block));
  // Asking twice must give the same digest, which shows that Digest leaves the stream untouched.
  EXPECT_EQ(PrefixedHex(prefix.Digest()), Digest("d" + block));
  for (const std::string& rest : {std::string(), std::string("\na"), std::string(200, 'r')}) {
    // Each copy goes on from the 65 hashed bytes on its own; the later check on prefix shows that
    // no copy's updates reached it.
    Sha256Stream copy = prefix;
    copy.Update(rest);
    EXPECT_EQ(PrefixedHex(copy.Digest()), Digest("d" + block + rest)) << rest.size();
  }
  EXPECT_EQ(PrefixedHex(prefix.Digest()), Digest("d" + block));
  // A stream given nothing hashes the same as the empty text.
  EXPECT_EQ(PrefixedHex(Sha256Stream().Digest()), Digest(""));
}

TEST(CanonTest, IsPrefixedHexOf) {
  const std::array<std::uint8_t, 3> bytes = {0x0a, 0xf0, 0x9c};
  struct Case {
    std::string text;
    bool want;
  };
  // Only lowercase digits after a lowercase "0x" match, with exactly two digits per byte.
  // Uppercase digits, a wrong last digit, a digit too few or too many, and a missing or wrong
  // prefix all fail.
  const Case cases[] = {
      {"0x0af09c", true},  {"0x0AF09C", false},  {"0x0af09d", false},
      {"0x0af09", false},  {"0x0af09c0", false}, {"1x0af09c", false},
      {"0X0af09c", false}, {"0af09c", false},    {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsPrefixedHexOf(c.text, bytes), c.want) << c.text;
  // With no bytes, the text must be exactly "0x".
  EXPECT_TRUE(IsPrefixedHexOf("0x", {}));
  EXPECT_FALSE(IsPrefixedHexOf("0x0", {}));
}

}  // namespace
}  // namespace dpwire
