/*
 * Renders a Go-style format by copying text and letting each verb take the next argument in turn.
 * An argument that fits its verb is written in its plain form. One that does not is written in
 * Go's mistake form, "%!verb(type=value)", which uses typeName for the type and the same plain
 * form for the value. Arguments left over at the end are appended as "%!(EXTRA type=value, ...)".
 */
#include "node/base/format.h"

#include "node/base/quote.h"

namespace base {
namespace {

using Kind = FormatArg::Kind;

const char* typeName(Kind k) {
  switch (k) {
    case Kind::kText:
      return "string";
    case Kind::kInt:
      return "int";
    case Kind::kUint:
      return "uint";
    case Kind::kBool:
      return "bool";
    case Kind::kError:
      return "error";
    case Kind::kTextMap:
      return "map[string]string";
    case Kind::kTextList:
      return "[]string";
  }
  // Reached only for a Kind value outside the enum.
  return "?";
}

// Builds the digits from low to high by prepending each 3-bit group. For example, 384 gives 0,
// then 0, then 6, which makes "600".
std::string octal(std::uint64_t v) {
  if (v == 0) return "0";
  std::string s;
  for (; v != 0; v >>= 3) s.insert(s.begin(), static_cast<char>('0' + (v & 7)));
  return s;
}

}  // namespace

std::string FormatArgs(std::string_view format, std::initializer_list<FormatArg> args) {
  std::string out;
  // Sixteen bytes per argument is only an estimate to reduce how often the string grows.
  out.reserve(format.size() + 16 * args.size());
  const FormatArg* next = args.begin();

  // The plain (%v) form of an argument.
  auto plain = [](const FormatArg& a, std::string& o) {
    switch (a.kind_) {
      case Kind::kText:
        o.append(a.text_);
        break;
      case Kind::kInt:
        o += std::to_string(a.int_);
        break;
      case Kind::kUint:
        o += std::to_string(a.uint_);
        break;
      case Kind::kBool:
        o += a.bool_ ? "true" : "false";
        break;
      case Kind::kError:
        o += a.error_->ok() ? "<nil>" : a.error_->text();
        break;
      case Kind::kTextMap: {
        o += "map[";
        bool first = true;
        // std::map iterates in key order, which gives Go's sorted map output.
        for (const auto& [k, v] : *a.map_) {
          if (!first) o += ' ';
          first = false;
          o += k;
          o += ':';
          o += v;
        }
        o += ']';
        break;
      }
      case Kind::kTextList: {
        o += '[';
        for (std::size_t i = 0; i < a.list_->size(); ++i) {
          if (i > 0) o += ' ';
          o += (*a.list_)[i];
        }
        o += ']';
        break;
      }
    }
  };

  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c != '%') {
      out += c;
      continue;
    }
    // A lone trailing '%' ends the output with NOVERB; no argument is consumed.
    if (i + 1 == format.size()) {
      out += "%!(NOVERB)";
      break;
    }
    const char verb = format[++i];
    // "%%" consumes no argument.
    if (verb == '%') {
      out += '%';
      continue;
    }
    // MISSING consumes nothing, so every later verb is reported missing as well.
    if (next == args.end()) {
      out += "%!";
      out += verb;
      out += "(MISSING)";
      continue;
    }
    const FormatArg& a = *next++;
    const Kind k = a.kind_;
    bool fits = true;
    switch (verb) {
      case 'v':
        plain(a, out);
        break;
      case 's':
        // %s accepts text, errors, maps and lists; numbers and bools go to the mistake form.
        fits = k != Kind::kInt && k != Kind::kUint && k != Kind::kBool;
        if (fits) plain(a, out);
        break;
      case 'w':
        fits = k == Kind::kError;
        if (fits) plain(a, out);
        break;
      case 'd':
        fits = k == Kind::kInt || k == Kind::kUint;
        if (fits) plain(a, out);
        break;
      case 'o':
        fits = k == Kind::kInt || k == Kind::kUint;
        if (fits) {
          // The value is negated in unsigned arithmetic, so even the most negative int64 has a
          // representable magnitude; for example, -8 becomes "-10".
          if (k == Kind::kInt && a.int_ < 0) {
            out += '-';
            out += octal(0 - static_cast<std::uint64_t>(a.int_));
          } else {
            out += octal(k == Kind::kInt ? static_cast<std::uint64_t>(a.int_) : a.uint_);
          }
        }
        break;
      case 't':
        fits = k == Kind::kBool;
        if (fits) plain(a, out);
        break;
      case 'q':
        fits = k == Kind::kText || k == Kind::kError;
        if (fits) out += Quote(k == Kind::kText ? a.text_ : std::string_view(a.error_->text()));
        break;
      default:
        // An unknown verb still consumes its argument and shows it in the mistake form.
        fits = false;
    }
    if (!fits) {
      out += "%!";
      out += verb;
      out += '(';
      out += typeName(k);
      out += '=';
      plain(a, out);
      out += ')';
    }
  }
  // Each leftover argument is written as "type=value", separated by ", ".
  if (next != args.end()) {
    out += "%!(EXTRA ";
    for (bool first = true; next != args.end(); ++next, first = false) {
      if (!first) out += ", ";
      out += typeName(next->kind_);
      out += '=';
      plain(*next, out);
    }
    out += ')';
  }
  return out;
}

}  // namespace base
