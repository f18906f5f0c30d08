// The canonical text of relay records (the one byte form that is validated, hashed and
// signed, never the JSON), and the identifiers and small checks derived from it. Every
// function here is pure and may run on any thread; a canon builder belongs to one thread.
#ifndef NODE_DPWIRE_CANON_H_
#define NODE_DPWIRE_CANON_H_

#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "node/base/error.h"

namespace dpwire {

// "canonical value contains a forbidden character": the only error of the builder.
extern const base::Error ErrForbiddenCharacter;

// Largest number a canonical text or a wire integer may carry: 2^53-1, so every value
// survives a round trip through a JSON double on the other side.
inline constexpr std::int64_t kMaxCanonicalNumber = (std::int64_t{1} << 53) - 1;

// The value rules of canonical lines, shared with the other text builders of the node: a
// line value is non-empty printable ASCII (0x20..0x7E); a number lies in 0 to
// kMaxCanonicalNumber; an element of a set or sequence is non-empty, not "-" and free of ","
// and " ".
bool isCanonicalText(std::string_view value);
bool isCanonicalNumber(std::int64_t number);
bool isSetElement(std::string_view element);

// Builds the canonical text of one record: header, domain line, then one field line per
// call in the record's field order. The first rule a value breaks is kept and every later
// call appends nothing, so a record reports ErrForbiddenCharacter whichever field failed.
//
// The node's own statements use the same lines under another header, with their own error
// value and a set that must arrive sorted: the second constructor builds that form.
class canon {
 public:
  // Starts "velmo-korvex relay-<kind>-v2\ndomain: velmo.relay.v2/<plane>/<kind>". kind and
  // plane are the record's own constants, not outside input.
  canon(std::string_view kind, std::string_view plane);
  // Starts another text form whose header and domain line are start. A value that breaks a
  // rule below stores *forbidden instead of ErrForbiddenCharacter, and a set is never sorted
  // here: it must arrive strictly ascending, else *unsorted. Neither is null; both point to
  // constants that outlive the builder (pointers, so that no temporary can be passed).
  canon(std::string start, const base::Error* forbidden, const base::Error* unsorted);

  // A printable-ASCII text (0x20..0x7E), non-empty.
  canon& line(std::string_view key, std::string_view value);
  // 0 to kMaxCanonicalNumber, in decimal.
  canon& num(std::string_view key, std::int64_t number);
  // The parts joined by single blanks, as one line: each part printable ASCII (an empty
  // part allowed), the joined value non-empty. The same text and rule as line() of the
  // joined value, without building it first.
  canon& joined(std::string_view key, std::initializer_list<std::string_view> parts);
  // A relay record: JoinSet of the texts. The other form: "-" for an empty list, else the
  // texts as given joined by ","; each must be non-empty, not "-" and free of "," and " "
  // (judged for all before the order), and the list strictly ascending.
  canon& set(std::string_view key, const std::vector<std::string>& texts);
  // The texts in the given order joined by ","; "-" when empty. Elements must be
  // non-empty, not "-", and free of "," and " ".
  canon& seq(std::string_view key, const std::vector<std::string>& texts);
  // Makes room for about more bytes of lines, so a long record's text is not copied as it
  // grows. Changes no text.
  canon& reserve(std::size_t more);

  // The finished text, or the first error met (the partial text is never handed out). On
  // a builder that is going away (std::move(c).bytes()) the text is moved out, not copied.
  base::Result<std::string> bytes() const&;
  base::Result<std::string> bytes() &&;

 private:
  std::string b_;
  base::Error err_;
  const base::Error* forbidden_ = &ErrForbiddenCharacter;
  const base::Error* unsorted_ = nullptr;  // none: sets are sorted for the caller (JoinSet)
};

canon newCanon(std::string_view kind, std::string_view plane);

// The decimal text of a number, kept in a buffer of its own: std::to_string without the
// allocation, for values written into a canonical text.
class DecimalText {
 public:
  explicit DecimalText(std::int64_t n) {
    size_ = static_cast<std::size_t>(std::to_chars(buf_, buf_ + sizeof buf_, n).ptr - buf_);
  }
  std::string_view view() const { return std::string_view(buf_, size_); }

 private:
  char buf_[24];
  std::size_t size_;
};

// The texts sorted by byte order without duplicates and joined by ","; "-" for an empty
// list, and "!" when an element is empty, "-", or holds "," or " ". The argument is not
// changed.
std::string JoinSet(const std::vector<std::string>& texts);

// A decimal integer carried inside a text: "0" or digits without a leading zero, below
// 2^53. Errors: "not a canonical non-negative integer", "integer out of range".
base::Result<std::int64_t> ParseWireInt(std::string_view text);
// The same rules without an error text, for hot loops: the value, or -1 when text is not
// such an integer or is out of range. One pass, no branch per digit.
inline std::int64_t WireIntOrMinusOne(std::string_view text) {
  if (text.empty() || text.size() > 16 || (text[0] == '0' && text.size() > 1)) return -1;
  std::int64_t value = 0;
  unsigned char bad = 0;
  for (char c : text) {
    const auto digit = static_cast<unsigned char>(c - '0');
    bad |= static_cast<unsigned char>(digit > 9);
    value = value * 10 + digit;  // 16 digits always fit
  }
  return bad != 0 || value > kMaxCanonicalNumber ? -1 : value;
}

// True for an absolute http(s) URL of at most 256 bytes with a non-empty host, no user
// information, no query or fragment (no "?" or "#" at all, since callers append paths),
// no trailing "/", and no control character, space, DEL or ",".
bool IsEndpoint(std::string_view text);

// "0x" and 32 lowercase hex digits from 16 bytes of the system's random source.
base::Result<std::string> NewID16();

// "0x" and the 64 lowercase hex digits of SHA-256 of the bytes.
std::string Digest(std::string_view bytes);

// "0x" and 64 lowercase hex digits of SHA-256 over domain, then "\n" + part for each part.
std::string DomainHash(std::string_view domain, const std::vector<std::string>& parts);
// The same over parts the caller holds already, without copying them into strings.
std::string DomainHashOf(std::string_view domain, std::initializer_list<std::string_view> parts);

}  // namespace dpwire

#endif  // NODE_DPWIRE_CANON_H_
