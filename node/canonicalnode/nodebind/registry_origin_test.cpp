/*
 * Tests the registry-origin rules through their public functions. RegistryOrigin is run on
 * accepted inputs and checked again on its own output, and on refused inputs. The exact refusal
 * text checks that printable is applied to the untrimmed input. FormatIPv6 is fed bytes that
 * inet_pton makes from text, and hostName is called on hosts that are already lowered.
 */
#include "node/canonicalnode/nodebind/registry_origin.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

namespace nodebind {
namespace {

// This builds the text a refusal should carry, with the shown value in double quotes as %q gives
// them. Every shown value here passes printable or is one of its fixed words, so nothing inside
// needs escaping.
std::string refusal(const std::string& shown) {
  return "the binding registry must be an https origin (got \"" + shown + "\")";
}

TEST(RegistryOriginTest, Accepted) {
  struct Case {
    std::string raw;
    std::string origin;
  };
  const Case cases[] = {
      {"https://registry.example.net", "https://registry.example.net"},
      {"HTTPS://Registry.Example.NET:443/", "https://registry.example.net"},
      {"hTtPs://registry.example.net:8443", "https://registry.example.net:8443"},
      {"  https://registry.example.net/ \n", "https://registry.example.net"},
      {"\xc2\xa0https://registry.example.net\xe3\x80\x80", "https://registry.example.net"},
      {"https://localhost:1", "https://localhost:1"},
      {"https://localhost:65535", "https://localhost:65535"},
      {"https://192.0.2.1", "https://192.0.2.1"},
      {"https://192.0.2.1:8443", "https://192.0.2.1:8443"},
      {"https://0.0.0.0", "https://0.0.0.0"},
      {"https://a.0xg", "https://a.0xg"},  // not hex after 0x: a name, not a number
      {"https://xn--bcher-kva.example", "https://xn--bcher-kva.example"},
      {"https://a-b.c-d", "https://a-b.c-d"},
      {"https://[::1]", "https://[::1]"},
      {"https://[::1]:443", "https://[::1]"},
      {"https://[2001:DB8:0:0:0:0:0:1]:8443", "https://[2001:db8::1]:8443"},
      {"https://[2001:db8::1]/", "https://[2001:db8::1]"},
      {"https://[::ffff:1.2.3.4]", "https://[::ffff:1.2.3.4]"},
      {"https://[::ffff:0102:0304]:9000", "https://[::ffff:1.2.3.4]:9000"},
      {"https://" + std::string(63, 'a') + ".example",
       "https://" + std::string(63, 'a') + ".example"},
  };
  for (const Case& c : cases) {
    base::Result<std::string> got = RegistryOrigin(c.raw);
    ASSERT_TRUE(got.ok()) << c.raw << ": " << got.error().text();
    EXPECT_EQ(*got, c.origin) << c.raw;
    // The preset's check relies on the origin being its own canonical form.
    base::Result<std::string> again = RegistryOrigin(*got);
    ASSERT_TRUE(again.ok()) << *got;
    EXPECT_EQ(*again, *got);
  }
}

TEST(RegistryOriginTest, Refused) {
  // 253 bytes in labels of at most 63 is the longest name; one more byte is too long.
  const std::string max_name = std::string(63, 'a') + "." + std::string(63, 'b') + "." +
                               std::string(63, 'c') + "." + std::string(61, 'd');
  const std::string long_name = max_name + "d";
  ASSERT_EQ(max_name.size(), 253u);
  ASSERT_TRUE(RegistryOrigin("https://" + max_name).ok());

  const std::string cases[] = {
      "",
      "   ",
      "https://",
      "https:///",
      "http://registry.example.net",
      "ftp://registry.example.net",
      "registry.example.net",
      "https:registry.example.net",
      "https://registry.example.net//",
      "https://registry.example.net/path",
      "https://registry.example.net?x=1",
      "https://registry.example.net#top",
      "https://user@registry.example.net",
      "https://user:pw@registry.example.net",
      "https://registry.example.net\\x",
      "https://registry.example.net:0443",
      "https://registry.example.net:0",
      "https://registry.example.net:65536",
      "https://registry.example.net:123456",
      "https://registry.example.net:",
      "https://registry.example.net:abc",
      "https://registry.example.net:84:43",
      "https://registry.example.net:+443",
      "https://:8443",
      "https://[1.2.3.4]",
      "https://[fe80::1%eth0]",
      "https://[fe80::1%25eth0]",
      "https://[::1",
      "https://[::1]x",
      "https://[::1]:",
      "https://[::1]:0",
      "https://[::1]]",
      "https://[zz::1]",
      "https://[]",
      "https://a[b]",
      "https://a]b",
      "https://256.1.1.1",
      "https://1.2.3",
      "https://1.2.3.4.5",
      "https://01.2.3.4",
      "https://example.123",
      "https://123",
      "https://0x7f.0x1",
      "https://example.0x",
      "https://example.0XAB",
      "https://-a.example",
      "https://a-.example",
      "https://a..example",
      "https://.example",
      "https://example.",
      "https://" + std::string(64, 'a') + ".example",
      "https://" + long_name,
      "https://r_x.example",
      "https://exa mple.net",
      "https://b\xc3\xbc"
      "cher.example",
  };
  for (const std::string& raw : cases) {
    base::Result<std::string> got = RegistryOrigin(raw);
    EXPECT_FALSE(got.ok()) << raw << " -> " << (got.ok() ? *got : "");
  }
}

TEST(RegistryOriginTest, RefusalShowsTheRawTextByThePrintableRule) {
  struct Case {
    std::string raw;
    std::string shown;
  };
  const Case cases[] = {
      {"http://registry.example.net", "http://registry.example.net"},
      {"", "absent"},
      {"https://exa mple.net", "unprintable"},
      {" http://registry.example.net", "unprintable"},  // the raw text, not the trimmed one
      {"https://r.example.net/\"", "unprintable"},
      {"https://" + std::string(73, 'a'), "unprintable"},  // 81 bytes
  };
  for (const Case& c : cases) {
    base::Result<std::string> got = RegistryOrigin(c.raw);
    ASSERT_FALSE(got.ok()) << c.raw;
    EXPECT_EQ(got.error().text(), refusal(c.shown));
  }
}

TEST(RegistryOriginTest, Printable) {
  struct Case {
    std::string value;
    std::string shown;
  };
  const Case cases[] = {
      {"", "absent"},
      {"abc-XYZ_0.9:/", "abc-XYZ_0.9:/"},
      {std::string(80, 'a'), std::string(80, 'a')},
      {std::string(81, 'a'), "unprintable"},
      {"a b", "unprintable"},
      {"a\nb", "unprintable"},
      {"a%b", "unprintable"},
      {"a@b", "unprintable"},
      {"\xc3\xa9", "unprintable"},
  };
  for (const Case& c : cases) EXPECT_EQ(printable(c.value), c.shown) << c.value;
}

TEST(RegistryOriginTest, FormatIPv6) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"::", "::"},
      {"0:0:0:0:0:0:0:0", "::"},
      {"::1", "::1"},
      {"1::", "1::"},
      {"1:0:0:0:0:0:0:0", "1::"},
      {"2001:0DB8::0001", "2001:db8::1"},
      {"ABCD:EF01:2345:6789:ABCD:EF01:2345:6789", "abcd:ef01:2345:6789:abcd:ef01:2345:6789"},
      // A single zero group is not compressed.
      {"2001:db8:0:1:1:1:1:1", "2001:db8:0:1:1:1:1:1"},
      {"1:2:3:4:5:6:7:0", "1:2:3:4:5:6:7:0"},
      {"0:1:0:1:0:1:0:1", "0:1:0:1:0:1:0:1"},
      // The longest run wins; on a tie the first.
      {"2001:0:0:1:0:0:0:1", "2001:0:0:1::1"},
      {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1"},
      {"1:0:0:2:3:4:5:6", "1::2:3:4:5:6"},
      {"fe80::0a00:0000:00f0", "fe80::a00:0:f0"},
      // Only the IPv4-mapped prefix is written with a dotted tail (glibc also dots ::a.b.c.d).
      {"::ffff:1.2.3.4", "::ffff:1.2.3.4"},
      {"::FFFF:0:0", "::ffff:0.0.0.0"},
      {"::1.2.3.4", "::102:304"},
      {"::ffff:0:1.2.3.4", "::ffff:0:102:304"},
      {"64:ff9b::1.2.3.4", "64:ff9b::102:304"},
  };
  for (const Case& c : cases) {
    std::array<std::uint8_t, 16> addr{};
    // The input goes through inet_pton, the same parser ipv6Host uses, so the test covers the
    // bytes that function would produce.
    ASSERT_EQ(::inet_pton(AF_INET6, c.in, addr.data()), 1) << c.in;
    EXPECT_EQ(FormatIPv6(addr), c.out) << c.in;
  }
}

TEST(RegistryOriginTest, HostName) {
  struct Case {
    std::string host;
    bool ok;
  };
  const Case cases[] = {
      {"a", true},          {"localhost", true},  {"1.2.3.4", true},     {"255.255.255.255", true},
      {"a.b1", true},       {"1a.example", true}, {"example.1a", true},  {"", false},
      {"1.2.3.256", false}, {"1.2.3.04", false},  {"example.0x", false}, {"example.0xff", false},
      {"a.-b", false},      {"a.b-", false},      {"a..b", false},
  };
  // Called directly, hostName trusts its input to be lowered already and limited to letters,
  // digits, '-' and '.'; these hosts stay within that.
  for (const Case& c : cases) EXPECT_EQ(hostName(c.host), c.ok) << c.host;
}

}  // namespace
}  // namespace nodebind
