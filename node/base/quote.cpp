/*
 * Quotes text as Go's %q does, decoding it as UTF-8 rune by rune. IsPrintRune decides which runes
 * are kept as they are. Non-ASCII runes count as printable unless they fall in the sorted ranges
 * of kNotPrintable or end a plane. Non-printable runes get a short escape or a hex escape whose
 * width depends on the value.
 */
#include "node/base/quote.h"

#include <array>

#include "node/base/utf8.h"

namespace base {
namespace {

constexpr char kHex[] = "0123456789abcdef";

struct Range {
  char32_t lo, hi;
};

// Characters outside ASCII that are not letters, marks, numbers, punctuation or symbols:
// controls (Cc), spaces (Zs), separators (Zl, Zp), format characters (Cf), private use (Co),
// non-characters and the unassigned planes 4 to 13.
constexpr std::array kNotPrintable = {
    Range{0x0080, 0x00A0},    Range{0x00AD, 0x00AD},   Range{0x0600, 0x0605},
    Range{0x061C, 0x061C},    Range{0x06DD, 0x06DD},   Range{0x070F, 0x070F},
    Range{0x08E2, 0x08E2},    Range{0x1680, 0x1680},   Range{0x180E, 0x180E},
    Range{0x2000, 0x200F},    Range{0x2028, 0x202F},   Range{0x205F, 0x206F},
    Range{0x3000, 0x3000},    Range{0xD800, 0xF8FF},   Range{0xFDD0, 0xFDEF},
    Range{0xFEFF, 0xFEFF},    Range{0xFFF0, 0xFFFB},   Range{0xFFFE, 0xFFFF},
    Range{0x110BD, 0x110BD},  Range{0x110CD, 0x110CD}, Range{0x1BCA0, 0x1BCA3},
    Range{0x1D173, 0x1D17A},  Range{0x40000, 0xDFFFF}, Range{0xE0000, 0xE00FF},
    Range{0xF0000, 0x10FFFF},
};

void appendHex(std::string& out, char32_t v, int digits) {
  // Writes exactly digits hex digits, high first: v 0x7 with 2 digits gives 07.
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 0xF];
}

}  // namespace

bool IsPrintRune(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  if (r > 0x10FFFF) return false;
  // Plane ends (U+xFFFE, U+xFFFF) are non-characters in every plane.
  if ((r & 0xFFFE) == 0xFFFE) return false;
  // A linear scan; a rune inside any range, ends included, is not printable.
  for (const Range& range : kNotPrintable) {
    if (r >= range.lo && r <= range.hi) return false;
  }
  return true;
}

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const DecodedRune d = DecodeRune(text, i);
    const char32_t r = d.rune;
    // An invalid byte shows as \x and its value, so 0xff gives \xff; a valid encoded U+FFFD has
    // size 3 and is printable, so it is copied.
    if (r == kRuneError && d.size == 1) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(text[i]), 2);
      i += 1;
      continue;
    }
    if (r == '"' || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
    } else if (IsPrintRune(r)) {
      // The original bytes of a printable rune are copied, not re-encoded.
      out.append(text.substr(i, d.size));
    } else {
      switch (r) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          // ASCII controls without a short escape, and DEL, use two digits: 0x1b gives \x1b.
          if (r < 0x20 || r == 0x7F) {
            out += "\\x";
            appendHex(out, r, 2);
          } else if (r < 0x10000) {
            out += "\\u";
            appendHex(out, r, 4);
          } else {
            out += "\\U";
            appendHex(out, r, 8);
          }
      }
    }
    i += d.size;
  }
  out += '"';
  return out;
}

}  // namespace base
