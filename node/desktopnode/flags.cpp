/*
 * Turns the daemon's argument list into a Flags record, and renders the usage text shown for help
 * and for errors. ParseFlags walks the arguments against the kFlags table. It routes each name to
 * a bool, text or duration field through boolField and textField, or to Timeout. Any error returns
 * a complaint followed by FlagUsage's listing. ParseGoDuration and FormatGoDuration read and write
 * unit-suffixed durations such as "1m30s" and "1.5h"; the latter also prints the -timeout default
 * in the usage.
 */
#include "node/desktopnode/flags.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "node/base/format.h"

namespace desktopnode {
namespace {

// Decides whether a flag consumes a value, how the value is parsed, and which type word the usage
// line shows.
enum class Kind { kText, kBool, kDuration };

struct FlagDef {
  std::string_view name;
  Kind kind;
  std::string_view help;
};

// Declaration order; the listing sorts by name, as Go's does.
constexpr FlagDef kFlags[] = {
    {"wallet", Kind::kText, "the node key (wallet file); created only if absent"},
    {"network", Kind::kText, "the V2 network preset (network.json)"},
    {"status-file", Kind::kText, "where the status document is written"},
    {"identity", Kind::kBool, "print the NodeID and exit (creates the key only if absent)"},
    {"check", Kind::kBool, "run the interop self-check against the network and exit"},
    {"probe-network", Kind::kText,
     "the probe.v1 network preset (velmo-korvex/probe-network@1): runs the contribution role"},
    {"probe-state", Kind::kText, "the contribution role's state file (with -probe-network)"},
    {"control", Kind::kText,
     "\"stdin\": the supervising app sends the user's actions on standard input"},
    {"bind-confirm", Kind::kBool,
     "sign a binding statement only with the owner check code the app's user confirmed (with "
     "-control stdin)"},
    {"timeout", Kind::kDuration, "-check: overall deadline"},
    {"version", Kind::kBool, "print the build and exit"},
};

// Matching is exact, so "-Wallet" is an unknown flag.
const FlagDef* findFlag(std::string_view name) {
  for (const FlagDef& f : kFlags) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

// strconv.ParseBool.
std::optional<bool> parseBool(std::string_view s) {
  // Only these twelve spellings parse; anything else, such as "yes", makes ParseFlags refuse.
  for (std::string_view t : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (s == t) return true;
  }
  for (std::string_view f : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (s == f) return false;
  }
  return std::nullopt;
}

// Must name every kBool entry of kFlags, because ParseFlags writes through the result without a
// null check.
bool* boolField(Flags& f, std::string_view name) {
  if (name == "identity") return &f.Identity;
  if (name == "check") return &f.Check;
  if (name == "bind-confirm") return &f.BindConfirm;
  if (name == "version") return &f.Version;
  return nullptr;
}

// Must name every kText entry of kFlags, for the same reason as boolField.
std::string* textField(Flags& f, std::string_view name) {
  if (name == "wallet") return &f.Wallet;
  if (name == "network") return &f.Network;
  if (name == "status-file") return &f.StatusFile;
  if (name == "probe-network") return &f.ProbeNetwork;
  if (name == "probe-state") return &f.ProbeState;
  if (name == "control") return &f.Control;
  return nullptr;
}

// The complaint goes on the first line and the full usage follows. Main writes both to standard
// error and exits 2.
ParsedFlags refuse(std::string_view program, std::string complaint) {
  ParsedFlags p;
  p.outcome = ParsedFlags::Outcome::kError;
  p.usage = complaint + "\n" + FlagUsage(program);
  return p;
}

// 2^63 is the magnitude of the most negative int64 nanosecond count. Positive results must stay
// one below it.
constexpr std::uint64_t kMaxMagnitude = std::uint64_t{1} << 63;

// The unit of a duration part in nanoseconds; 0 for an unknown unit.
std::uint64_t unitOf(std::string_view u) {
  if (u == "ns") return 1;
  if (u == "us" || u == "\u00b5s" || u == "\u03bcs") return 1'000;
  if (u == "ms") return 1'000'000;
  if (u == "s") return 1'000'000'000;
  if (u == "m") return 60'000'000'000;
  if (u == "h") return 3'600'000'000'000;
  return 0;
}

// Only ASCII digits count as digits here.
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Worked example: "1.5h" reads v=1 and frac=5 with scale=10, and the unit is 3,600,000,000,000 ns.
// v becomes 3.6e12, then 5 × (3.6e12 / 10) = 1.8e12 is added, giving 5.4e12 ns. Parts add up, so
// "1h30m" gives the same total.
base::Result<base::Duration> ParseGoDuration(std::string_view text) {
  // Every "invalid duration" error quotes the whole input, not just the part that failed.
  const std::string quoted = base::Format("%q", text);
  const base::Error invalid = base::Error::New("time: invalid duration " + quoted);
  std::string_view s = text;
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // A bare "0", signed or not, needs no unit; "0s" goes through the loop instead.
  if (s == "0") return base::Duration::zero();
  if (s.empty()) return invalid;
  std::uint64_t total = 0;
  while (!s.empty()) {
    // A part must start with a digit or a point. So "s" or "5s-1s" fails here once the loop
    // reaches the letter or the minus sign.
    if (!(s[0] == '.' || isDigit(s[0]))) return invalid;
    std::uint64_t v = 0;
    std::size_t i = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) {
      // Checking before multiplying keeps v * 10 within uint64.
      if (v > (kMaxMagnitude - 1) / 10) return invalid;
      v = v * 10 + static_cast<std::uint64_t>(s[i] - '0');
      if (v > kMaxMagnitude) return invalid;
    }
    const bool pre = i > 0;
    s.remove_prefix(i);
    std::uint64_t frac = 0;
    // scale is 10 to the number of fraction digits kept, which is what turns frac back into a
    // fraction of the unit.
    double scale = 1;
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      std::size_t j = 0;
      bool overflow = false;
      for (; j < s.size() && isDigit(s[j]); ++j) {
        if (overflow) continue;
        // Once frac is this large, later digits are skipped and scale stops growing. So very long
        // fractions are truncated rather than rejected.
        if (frac > (std::numeric_limits<std::uint64_t>::max() >> 1) / 10) {
          overflow = true;  // further digits cannot matter
          continue;
        }
        frac = frac * 10 + static_cast<std::uint64_t>(s[j] - '0');
        scale *= 10;
      }
      post = j > 0;
      s.remove_prefix(j);
    }
    // A point without digits on either side, as in ".s", is refused.
    if (!pre && !post) return invalid;
    std::size_t k = 0;
    while (k < s.size() && !(s[k] == '.' || isDigit(s[k]))) ++k;
    if (k == 0) return base::Error::New("time: missing unit in duration " + quoted);
    const std::string_view u = s.substr(0, k);
    s.remove_prefix(k);
    const std::uint64_t unit = unitOf(u);
    if (unit == 0) {
      return base::Error::New("time: unknown unit " + base::Format("%q", u) + " in duration " +
                              quoted);
    }
    // Checks the whole part's magnitude against 2^63 before scaling; the fraction is checked after
    // it is added.
    if (v > kMaxMagnitude / unit) return invalid;
    v *= unit;
    if (frac > 0) {
      // The fraction is converted through double, so its nanoseconds are truncated toward zero.
      v += static_cast<std::uint64_t>(static_cast<double>(frac) *
                                      (static_cast<double>(unit) / scale));
      if (v > kMaxMagnitude) return invalid;
    }
    // Both are at most 2^63 here, so their sum could reach 2^64 and wrap to 0.
    if (v > kMaxMagnitude - total) return invalid;
    total += v;
  }
  if (neg) {
    // Only the negative side can hold 2^63, as int64's minimum.
    return base::Duration(total == kMaxMagnitude ? std::numeric_limits<std::int64_t>::min()
                                                 : -static_cast<std::int64_t>(total));
  }
  // A positive 2^63 has no int64 form and is refused.
  if (total > kMaxMagnitude - 1) return invalid;
  return base::Duration(static_cast<std::int64_t>(total));
}

// Worked examples: 2,500,000 ns gives "2.5ms", 90 s gives "1m30s", and 3600 s gives "1h0m0s".
// Inner zero fields are printed, while trailing fraction zeros are dropped.
std::string FormatGoDuration(base::Duration d) {
  const std::int64_t n = d.count();
  const bool neg = n < 0;
  // Negates in unsigned arithmetic, so int64's minimum yields its magnitude 2^63 without overflow.
  std::uint64_t u = neg ? ~static_cast<std::uint64_t>(n) + 1 : static_cast<std::uint64_t>(n);
  std::string out;  // built backwards
  // The fraction of u / 10^prec without trailing zeros (and without the point when none).
  auto frac = [&out](std::uint64_t v, int prec) {
    bool print = false;
    for (int i = 0; i < prec; ++i) {
      const char digit = static_cast<char>('0' + v % 10);
      print = print || digit != '0';
      if (print) out.push_back(digit);
      v /= 10;
    }
    if (print) out.push_back('.');
    return v;
  };
  auto integer = [&out](std::uint64_t v) {
    do {
      out.push_back(static_cast<char>('0' + v % 10));
      v /= 10;
    } while (v > 0);
  };
  // Below one second, the size picks the unit, with 0, 3 or 6 fraction digits.
  if (u < 1'000'000'000) {
    out.push_back('s');
    int prec = 0;
    if (u == 0) {
      return "0s";
    } else if (u < 1'000) {
      out.push_back('n');
    } else if (u < 1'000'000) {
      prec = 3;
      out += "\xb5\xc2";  // "µ" reversed
    } else {
      prec = 6;
      out.push_back('m');
    }
    u = frac(u, prec);
    integer(u);
  } else {
    out.push_back('s');
    u = frac(u, 9);
    integer(u % 60);
    u /= 60;
    if (u > 0) {
      out.push_back('m');
      integer(u % 60);
      u /= 60;
      if (u > 0) {
        out.push_back('h');
        integer(u);
      }
    }
  }
  if (neg) out.push_back('-');
  std::reverse(out.begin(), out.end());
  return out;
}

// Flags are listed by name. Each gets "-name" and a type word for text and duration flags, then
// its help on an indented line.
std::string FlagUsage(std::string_view program) {
  std::vector<const FlagDef*> sorted;
  for (const FlagDef& f : kFlags) sorted.push_back(&f);
  std::sort(sorted.begin(), sorted.end(),
            [](const FlagDef* a, const FlagDef* b) { return a->name < b->name; });
  std::string out = "Usage of " + std::string(program) + ":\n";
  const Flags defaults;
  for (const FlagDef* f : sorted) {
    std::string line = "  -" + std::string(f->name);
    if (f->kind == Kind::kText) line += " string";
    if (f->kind == Kind::kDuration) line += " duration";
    // Only a one-letter flag with no type word fits on the same line. Every name in kFlags is
    // longer, so each help goes on the indented second line.
    line += line.size() <= 4 ? "\t" : "\n    \t";
    line += f->help;
    // Only the duration has a default other than its type's zero value.
    if (f->kind == Kind::kDuration) {
      line += " (default " + FormatGoDuration(defaults.Timeout) + ")";
    }
    out += line + "\n";
  }
  return out;
}

// Parsing stops at the first argument that is not a flag, and leaves the rest unread. A flag given
// twice keeps its last value.
ParsedFlags ParseFlags(std::string_view program, const std::vector<std::string>& args) {
  ParsedFlags p;
  for (std::size_t i = 0; i < args.size();) {
    const std::string& s = args[i];
    // A lone "-" or a word without a leading dash also ends the flags.
    if (s.size() < 2 || s[0] != '-') break;
    std::size_t dashes = 1;
    if (s[1] == '-') {
      dashes = 2;
      if (s.size() == 2) break;  // "--" ends the flags
    }
    std::string name = s.substr(dashes);
    // Refuses "---x" and "-=x".
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return refuse(program, "bad flag syntax: " + s);
    }
    ++i;
    bool hasValue = false;
    std::string value;
    // The search starts at 1, so the name left before the '=' is never empty.
    if (const std::size_t eq = name.find('=', 1); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      hasValue = true;
    }
    const FlagDef* def = findFlag(name);
    if (def == nullptr) {
      // -h and -help return at once. Later arguments are not looked at, but an earlier bad flag
      // has already been refused.
      if (name == "help" || name == "h") {
        ParsedFlags help;
        help.outcome = ParsedFlags::Outcome::kHelp;
        help.usage = FlagUsage(program);
        return help;
      }
      return refuse(program, "flag provided but not defined: -" + name);
    }
    // A bool flag never consumes the next argument. "-identity false" sets Identity to true, and
    // then parsing stops at "false".
    if (def->kind == Kind::kBool) {
      bool v = true;
      if (hasValue) {
        std::optional<bool> parsed = parseBool(value);
        if (!parsed) {
          return refuse(program,
                        base::Format("invalid boolean value %q for -%s: parse error", value, name));
        }
        v = *parsed;
      }
      *boolField(p.flags, name) = v;
      continue;
    }
    // A text or duration flag takes the next argument even if it starts with a dash, so "-wallet
    // -check" sets Wallet to "-check".
    if (!hasValue && i < args.size()) {
      value = args[i++];
      hasValue = true;
    }
    if (!hasValue) return refuse(program, "flag needs an argument: -" + name);
    if (def->kind == Kind::kDuration) {
      base::Result<base::Duration> d = ParseGoDuration(value);
      if (!d.ok()) {
        return refuse(program,
                      base::Format("invalid value %q for flag -%s: parse error", value, name));
      }
      // timeout is the only duration flag in kFlags.
      p.flags.Timeout = *d;
    } else {
      *textField(p.flags, name) = value;
    }
  }
  return p;
}

}  // namespace desktopnode
