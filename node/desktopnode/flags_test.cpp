/*
 * Table-driven checks of the flag reader and of the Go-style duration parser and formatter. Rows
 * state which argument lists run and the Flags they yield, and which are refused or ask for help,
 * down to the first line of the text for standard error. Further rows pin the order and lone
 * default of the usage listing, the exact accepted duration range with its error texts, and the
 * duration text form.
 */
#include "node/desktopnode/flags.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace desktopnode {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;
using Outcome = ParsedFlags::Outcome;

TEST(FlagsTest, AcceptedForms) {
  struct Row {
    std::vector<std::string> args;
    // Applied to a default-constructed Flags; since operator== is defaulted over every field, a
    // flag set by mistake anywhere makes the row fail, not just the fields the row names.
    std::function<void(Flags&)> want;  // applied to the defaults
  };
  // The "-version", "-version=F" row expects untouched defaults because the later "=F" clears what
  // the bare flag set.
  const Row rows[] = {
      {{}, [](Flags&) {}},
      {{"-wallet=w", "-network", "n", "--status-file=s"},
       [](Flags& f) {
         f.Wallet = "w";
         f.Network = "n";
         f.StatusFile = "s";
       }},
      {{"-identity", "-check=true", "--version=false", "-bind-confirm=1"},
       [](Flags& f) {
         f.Identity = true;
         f.Check = true;
         f.BindConfirm = true;
       }},
      {{"-version", "-version=F"}, [](Flags&) {}},
      {{"-control", "stdin", "-probe-network=p.json", "-probe-state", "s.json"},
       [](Flags& f) {
         f.Control = "stdin";
         f.ProbeNetwork = "p.json";
         f.ProbeState = "s.json";
       }},
      {{"-timeout=90s"}, [](Flags& f) { f.Timeout = 90s; }},
      {{"-timeout", "1m30s"}, [](Flags& f) { f.Timeout = 90s; }},
      {{"-timeout=1.5h"}, [](Flags& f) { f.Timeout = 90min; }},
      {{"-timeout=250ms"}, [](Flags& f) { f.Timeout = 250ms; }},
      {{"-timeout=0"}, [](Flags& f) { f.Timeout = 0s; }},
      // An empty value is a value; a later flag wins.
      {{"-wallet=", "-network=a", "-network=b"}, [](Flags& f) { f.Network = "b"; }},
      // A text flag takes the next argument whatever it looks like.
      {{"-wallet", "-identity"}, [](Flags& f) { f.Wallet = "-identity"; }},
      // Reading stops at the first positional argument, "-" or "--".
      {{"-identity", "extra", "-version"}, [](Flags& f) { f.Identity = true; }},
      {{"-identity", "-", "-version"}, [](Flags& f) { f.Identity = true; }},
      {{"--", "-version"}, [](Flags&) {}},
      // A Boolean never takes the next argument: "false" is positional here.
      {{"-identity", "false", "-version"}, [](Flags& f) { f.Identity = true; }},
  };
  for (const Row& row : rows) {
    ParsedFlags got = ParseFlags("velmo-desktop-node", row.args);
    // Joins the arguments, each followed by a space, so a failure names its row.
    std::string label;
    for (const auto& a : row.args) label += a + " ";
    // ASSERT ends the whole test at the first row that does not run, streaming the usage text so
    // the complaint shows.
    ASSERT_EQ(got.outcome, Outcome::kRun) << label << got.usage;
    Flags want;
    row.want(want);
    EXPECT_EQ(got.flags, want) << label;
  }
}

// Help and refusals are checked alike: the outcome, the exact first line, and that the listing
// follows it.
TEST(FlagsTest, RefusalsAndHelp) {
  const struct {
    std::vector<std::string> args;
    Outcome outcome;
    // Compared against usage up to its first newline; with no newline, find gives npos and substr
    // takes the whole text.
    std::string first;  // first line of the text for standard error
  } rows[] = {
      {{"-nope"}, Outcome::kError, "flag provided but not defined: -nope"},
      {{"-wallet"}, Outcome::kError, "flag needs an argument: -wallet"},
      {{"-identity=yes"},
       Outcome::kError,
       "invalid boolean value \"yes\" for -identity: parse error"},
      {{"-timeout=5"}, Outcome::kError, "invalid value \"5\" for flag -timeout: parse error"},
      {{"-timeout", "1d"}, Outcome::kError, "invalid value \"1d\" for flag -timeout: parse error"},
      {{"-timeout=9223372036854775808ns9223372036854775808ns"},
       Outcome::kError,
       "invalid value \"9223372036854775808ns9223372036854775808ns\" for flag -timeout: parse "
       "error"},
      {{"---wallet=x"}, Outcome::kError, "bad flag syntax: ---wallet=x"},
      {{"-=x"}, Outcome::kError, "bad flag syntax: -=x"},
      {{"-h"}, Outcome::kHelp, "Usage of velmo-desktop-node:"},
      {{"--help"}, Outcome::kHelp, "Usage of velmo-desktop-node:"},
      {{"-wallet=w", "-help", "-nope"}, Outcome::kHelp, "Usage of velmo-desktop-node:"},
  };
  for (const auto& row : rows) {
    ParsedFlags got = ParseFlags("velmo-desktop-node", row.args);
    EXPECT_EQ(got.outcome, row.outcome) << row.first;
    EXPECT_EQ(got.usage.substr(0, got.usage.find('\n')), row.first);
    // Every row, help or error, must carry the listing; an entry is two spaces, the name and its
    // type, then a line of four spaces and a tab before the text.
    EXPECT_THAT(got.usage, HasSubstr("  -wallet string\n    \tthe node key"));
  }
}

// The listing is in name order, so bind-confirm comes first and timeout sits directly before
// version.
TEST(FlagsTest, ListingInNameOrderWithTheOneDefault) {
  const std::string usage = FlagUsage("vd");
  EXPECT_THAT(usage, StartsWith("Usage of vd:\n  -bind-confirm\n    \tsign a binding"));
  EXPECT_THAT(usage, HasSubstr("  -control string\n    \t\"stdin\": the supervising app sends "
                               "the user's actions on standard input\n  -identity\n"));
  EXPECT_THAT(usage, HasSubstr("  -timeout duration\n    \t-check: overall deadline (default "
                               "2m0s)\n  -version\n"));
  // Searches for a second "(default" starting one past the first; npos means timeout's is the only
  // default shown, the Boolean and text flags showing none.
  EXPECT_EQ(usage.find("(default", usage.find("(default") + 1), std::string::npos);
}

// The accepted range is exactly that of base::Duration: INT64_MAX nanoseconds in hours, minutes
// and seconds, and INT64_MIN only under a leading minus, whether written as one part, as two parts
// whose magnitudes add up to it, or as seconds with a fraction.
TEST(FlagsTest, GoDurations) {
  const struct {
    const char* text;
    base::Duration want;
  } good[] = {
      {"90s", 90s},
      {"1m30s", 90s},
      {"2m", 2min},
      {"1h", 1h},
      {"1.5s", 1500ms},
      {".5s", 500ms},
      {"1.s", 1s},
      {"-3s", -3s},
      {"+3s", 3s},
      {"10us", 10us},
      {"10\u00b5s", 10us},
      {"7ns", 7ns},
      {"1h2m3s4ms5us6ns", 1h + 2min + 3s + 4ms + 5us + 6ns},
      {"2562047h47m16.854775807s", base::Duration(INT64_MAX)},
      {"-9223372036854775808ns", base::Duration(INT64_MIN)},
      {"-4611686018427387904ns4611686018427387904ns", base::Duration(INT64_MIN)},
      {"-9223372036.854775808s", base::Duration(INT64_MIN)},
      // Digits of the fraction past what can matter are read and dropped (Go's own cases).
      {"0.100000000000000000000h", 6min},
      {"0.830103483285477580700h", 49min + 48s + 372539827ns},
  };
  for (const auto& row : good) {
    base::Result<base::Duration> d = ParseGoDuration(row.text);
    // The streamed message is evaluated only when the assertion fails, so error() is reached only
    // on a failed result.
    ASSERT_TRUE(d.ok()) << row.text << ": " << d.error().text();
    EXPECT_EQ(*d, row.want) << row.text;
  }
  // Every error quotes the whole input. "1s " shows the unit runs on past the letter up to the
  // next digit or the end, so a trailing space joins it; one nanosecond past INT64_MAX is refused
  // in every spelling, and the fractional INT64_MIN case refused without its minus.
  const struct {
    const char* text;
    const char* error;
  } bad[] = {
      {"", "time: invalid duration \"\""},
      {"5", "time: missing unit in duration \"5\""},
      {"1d", "time: unknown unit \"d\" in duration \"1d\""},
      {"s", "time: invalid duration \"s\""},
      {".s", "time: invalid duration \".s\""},
      {"1s ", "time: unknown unit \"s \" in duration \"1s \""},
      {"2562047h47m16.854775808s", "time: invalid duration \"2562047h47m16.854775808s\""},
      {"9223372036854775808ns", "time: invalid duration \"9223372036854775808ns\""},
      // Each part fits, the sum does not: it must not wrap around to a small value.
      {"9223372036854775808ns9223372036854775808ns",
       "time: invalid duration \"9223372036854775808ns9223372036854775808ns\""},
      {"-9223372036854775808ns9223372036854775808ns",
       "time: invalid duration \"-9223372036854775808ns9223372036854775808ns\""},
      {"9223372036854775807ns1ns", "time: invalid duration \"9223372036854775807ns1ns\""},
      {"2562048h", "time: invalid duration \"2562048h\""},
      {"9223372036854775809ns", "time: invalid duration \"9223372036854775809ns\""},
      {"99999999999999999999ns", "time: invalid duration \"99999999999999999999ns\""},
      {"9223372036.854775808s", "time: invalid duration \"9223372036.854775808s\""},
  };
  for (const auto& row : bad) {
    base::Result<base::Duration> d = ParseGoDuration(row.text);
    ASSERT_FALSE(d.ok()) << row.text;
    EXPECT_EQ(d.error().text(), row.error);
  }
}

// Whole hours, minutes and seconds are always written out above a minute ("2m0s"); below a second
// the largest of ms, µs and ns is used; hours are never folded further, and a fraction keeps all
// nine digits it needs ("3.000000001s").
TEST(FlagsTest, GoDurationText) {
  const struct {
    base::Duration d;
    const char* want;
  } rows[] = {
      {0s, "0s"},
      {2min, "2m0s"},
      {90s, "1m30s"},
      {1h, "1h0m0s"},
      {1500ms, "1.5s"},
      {250ms, "250ms"},
      {1500us, "1.5ms"},
      {10us, "10\u00b5s"},
      {7ns, "7ns"},
      {-3s, "-3s"},
      {26h + 3s + 1ns, "26h0m3.000000001s"},
  };
  for (const auto& row : rows) EXPECT_EQ(FormatGoDuration(row.d), row.want);
}

}  // namespace
}  // namespace desktopnode
