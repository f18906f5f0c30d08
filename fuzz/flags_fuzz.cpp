// The daemon's command line on arbitrary bytes: the input, cut at NUL bytes as the kernel
// hands out arguments and environment values, is read as the argument list, and each of its
// first pieces also as a Go duration (the -timeout value and the whole-program tests' period
// variables). A refusal must leave no value behind and say so in the forms Go's flag package
// uses; a duration that reads must keep the sign of its text, print back as itself and give
// the same value as a flag; the first eight bytes, as a duration, must print and read back
// unchanged. A violation aborts.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "node/base/format.h"
#include "node/desktopnode/flags.h"

namespace {

using desktopnode::Flags;
using desktopnode::ParsedFlags;
using Outcome = ParsedFlags::Outcome;

constexpr std::string_view kProgram = "velmo-desktop-node";

// The pieces checked one by one: enough for every form, few enough that an input of the
// whole cap, cut into thousands of pieces, still runs quickly.
constexpr std::size_t kCheckedPieces = 32;

std::vector<std::string> cutAtNul(std::string_view in) {
  std::vector<std::string> out;
  while (!in.empty()) {
    const std::size_t nul = in.find('\0');
    out.emplace_back(in.substr(0, nul));
    if (nul == std::string_view::npos) break;
    in.remove_prefix(nul + 1);
  }
  return out;
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// A text flag's value is an argument as a whole (the one after the flag) or what follows
// the first "=" of one.
bool cameFromArgs(const std::string& value, const std::vector<std::string>& args) {
  if (value.empty()) return true;
  for (const std::string& a : args) {
    if (a == value) return true;
    if (endsWith(a, value) && a.size() > value.size() && a[a.size() - value.size() - 1] == '=') {
      return true;
    }
  }
  return false;
}

void checkFlags(const std::vector<std::string>& args) {
  const ParsedFlags p = desktopnode::ParseFlags(kProgram, args);
  const std::string listing = desktopnode::FlagUsage(kProgram);
  switch (p.outcome) {
    case Outcome::kRun: {
      if (!p.usage.empty()) std::abort();
      const Flags& f = p.flags;
      for (const std::string* v :
           {&f.Wallet, &f.Network, &f.StatusFile, &f.ProbeNetwork, &f.ProbeState, &f.Control}) {
        if (!cameFromArgs(*v, args)) std::abort();
      }
      base::Result<base::Duration> again =
          desktopnode::ParseGoDuration(desktopnode::FormatGoDuration(f.Timeout));
      if (!again.ok() || *again != f.Timeout) std::abort();
      return;
    }
    case Outcome::kHelp:
      if (p.usage != listing || !(p.flags == Flags{})) std::abort();
      return;
    case Outcome::kError: {
      if (!(p.flags == Flags{})) std::abort();
      // The complaint may quote an argument as it is, line feeds and all.
      if (!endsWith(p.usage, "\n" + listing)) std::abort();
      const std::string_view complaint =
          std::string_view(p.usage).substr(0, p.usage.size() - listing.size() - 1);
      bool known = false;
      for (std::string_view form :
           {"bad flag syntax: -", "flag provided but not defined: -", "invalid boolean value \"",
            "flag needs an argument: -", "invalid value \""}) {
        known = known || startsWith(complaint, form);
      }
      if (!known) std::abort();
      return;
    }
  }
  std::abort();
}

void checkDuration(const std::string& text) {
  const base::Result<base::Duration> d = desktopnode::ParseGoDuration(text);
  // The same text as the -timeout flag: refused exactly when the duration is, else its value.
  const ParsedFlags flag = desktopnode::ParseFlags(kProgram, {"-timeout=" + text});
  if (!d.ok()) {
    if (!startsWith(d.error().text(), "time: ")) std::abort();
    if (!endsWith(d.error().text(), base::Format("%q", text))) std::abort();
    if (flag.outcome != Outcome::kError) std::abort();
    return;
  }
  if (flag.outcome != Outcome::kRun || flag.flags.Timeout != *d) std::abort();
  const std::int64_t n = d->count();
  const bool minus = startsWith(text, "-");
  if (minus ? n > 0 : n < 0) std::abort();
  // Without its sign the text reads as the magnitude, except for the one negative value
  // whose magnitude has no positive counterpart.
  if (minus || startsWith(text, "+")) {
    const base::Result<base::Duration> bare = desktopnode::ParseGoDuration(text.substr(1));
    if (n == std::numeric_limits<std::int64_t>::min()) {
      if (bare.ok()) std::abort();
    } else if (!bare.ok() || bare->count() != (minus ? -n : n)) {
      std::abort();
    }
  }
  const std::string printed = desktopnode::FormatGoDuration(*d);
  const base::Result<base::Duration> again = desktopnode::ParseGoDuration(printed);
  if (!again.ok() || *again != *d) std::abort();
  if (startsWith(printed, "-") != (n < 0)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> args = cutAtNul(input);
  checkFlags(args);
  for (std::size_t i = 0; i < args.size() && i < kCheckedPieces; ++i) checkDuration(args[i]);

  if (size >= sizeof(std::int64_t)) {
    std::int64_t n = 0;
    std::memcpy(&n, data, sizeof n);
    const std::string printed = desktopnode::FormatGoDuration(base::Duration(n));
    const base::Result<base::Duration> again = desktopnode::ParseGoDuration(printed);
    if (!again.ok() || again->count() != n) std::abort();
  }
  return 0;
}
