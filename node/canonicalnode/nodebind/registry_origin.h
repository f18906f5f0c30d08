// The binding registry's address in its one canonical form, an https origin, made from a
// registry address as a person writes it; and the printable rule that decides how a value
// from outside may appear in a message. Pure functions without state; any thread.
#ifndef NODE_CANONICALNODE_NODEBIND_REGISTRY_ORIGIN_H_
#define NODE_CANONICALNODE_NODEBIND_REGISTRY_ORIGIN_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "node/base/error.h"

namespace nodebind {

// Longest outside value that a message shows as it is.
inline constexpr std::size_t kMaxPrintableBytes = 80;

// value itself when it is non-empty, at most kMaxPrintableBytes long and made only of
// "-", ".", "/", digits, ":", ASCII letters and "_"; "absent" when empty; else
// "unprintable". Callers quote the result (%q).
std::string printable(std::string_view value);

// "https://" + host [+ ":" + port] for raw: white space around it and one trailing "/" are
// dropped, scheme and host are lowered, port 443 is left out and an IPv6 literal is written
// in its canonical form. Applied to its own result it returns that result unchanged.
// Every refusal is "the binding registry must be an https origin (got %q)" with
// printable(raw).
base::Result<std::string> RegistryOrigin(std::string_view raw);

// True for a host name of 1 to 253 bytes whose dot-separated labels are 1 to 63 bytes and
// neither begin nor end with "-"; a name whose last label looks numeric (all digits, or
// "0x" and hex digits only) must be a dotted IPv4 address in canonical form. h is already
// lowered and made of letters, digits, "-" and "." only.
bool hostName(std::string_view h);

// The canonical text of an IPv6 address: lower-case hex groups without leading zeros, the
// first longest run of two or more zero groups written "::", and an IPv4-mapped address
// (::ffff:0:0/96) as "::ffff:" and its dotted IPv4 form.
std::string FormatIPv6(const std::array<std::uint8_t, 16>& addr);

}  // namespace nodebind

#endif  // NODE_CANONICALNODE_NODEBIND_REGISTRY_ORIGIN_H_
