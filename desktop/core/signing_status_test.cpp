/*
 * Table tests for reading the assessment tool's output and for the display lines each signing
 * setting yields. They also check the exact wording on platforms without the tool. Expected lines
 * are built with the same platformText call the code uses, so the shared tables hold on either
 * platform without spelling out its texts.
 */
#include "desktop/core/signing_status.h"

#include <gtest/gtest.h>

#include "desktop/core/platform_words.h"

namespace vk {
namespace {

using SigningStatus::Assessment;
using Lines = std::vector<std::string>;

// A short name keeps the expected tables readable; it passes the same placeholders the code uses.
std::string w(std::string_view placeholder) { return platformText(placeholder); }

// Acceptance needs ": accepted", with its colon and blank, anywhere in the output rather than on a
// given line, and a non-zero status clears it even then. A source line must start at the line's
// first byte, and the last one is kept. Nothing after "source=" gives an empty text rather than
// none.
TEST(SigningStatusParse, ReadsTheVerdictAndTheLastSource) {
  const struct {
    const char* what;
    const char* output;
    std::int32_t status;
    Assessment expected;
  } cases[] = {
      {"accepted with its source",
       "/opt/app: accepted\nsource=Notarized Developer ID\n",
       0,
       {true, "Notarized Developer ID"}},
      {"the last source line wins",
       "source=first\n/opt/app: accepted\nsource=second\n",
       0,
       {true, "second"}},
      {"a source line with nothing after it is an empty source",
       "x: accepted\nsource=\n",
       0,
       {true, ""}},
      {"no source line", "x: accepted\n", 0, {true, std::nullopt}},
      {"a failing status outranks the words",
       "x: accepted\nsource=Developer ID\n",
       3,
       {false, "Developer ID"}},
      {"rejected", "x: rejected\nsource=no usable signature\n", 3, {false, "no usable signature"}},
      {"status 0 without the words", "x: rejected\n", 0, {false, std::nullopt}},
      {"the words need the colon and the blank", "x:accepted\n", 0, {false, std::nullopt}},
      {"only a line that begins with source= counts",
       " source=indented\nxsource=y\n",
       0,
       {false, std::nullopt}},
      {"empty lines are skipped, the last line needs no newline",
       "\n\nsource=a\n\nsource=b",
       0,
       {false, "b"}},
      {"nothing at all", "", 0, {false, std::nullopt}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SigningStatus::parse(c.output, c.status), c.expected) << c.what;
  }
}

// Only "developer-id" and a name starting "identity:Developer ID " with the blank give the
// distribution lines. Any other "identity" form gives one development line whatever the assessment
// says. Every other setting, wrong letter case included, gives the local line.
TEST(SigningStatusLines, FollowTheBuildSettingAndTheAssessment) {
  const Assessment notarized{true, "Notarized Developer ID"};
  const Assessment shouting{true, "NOTARIZED"};
  const Assessment acceptedNoSource{true, std::nullopt};
  const Assessment rejected{false, "Unnotarized Developer ID"};
  const Assessment rejectedNoSource{false, std::nullopt};
  const struct {
    const char* what;
    const char* signing;
    std::optional<Assessment> assessment;
    Lines expected;
  } cases[] = {
      {"developer id, not checked",
       "developer-id",
       std::nullopt,
       {w("{signing: distribution}"), w("{signing: not checked}")}},
      {"developer id, notarized and accepted",
       "developer-id",
       notarized,
       {w("{signing: distribution}"), w("{signing: notarized}"), w("{signing: accepted}")}},
      {"notarized in any letter case",
       "developer-id",
       shouting,
       {w("{signing: distribution}"), w("{signing: notarized}"), w("{signing: accepted}")}},
      {"accepted without a source",
       "developer-id",
       acceptedNoSource,
       {w("{signing: distribution}"), w("{signing: accepted}")}},
      // The word is found inside another word too, as the tool's texts are matched loosely.
      {"rejected, its source holding the word",
       "developer-id",
       rejected,
       {w("{signing: distribution}"), w("{signing: notarized}"), w("{signing: not accepted}")}},
      {"rejected without a source",
       "developer-id",
       rejectedNoSource,
       {w("{signing: distribution}"), w("{signing: not accepted}")}},
      {"a Developer ID certificate by name",
       "identity:Developer ID Application: Velmo (AB12)",
       std::nullopt,
       {w("{signing: distribution}"), w("{signing: not checked}")}},
      {"without the blank it is a development certificate",
       "identity:Developer ID",
       notarized,
       {w("{signing: development}")}},
      {"identity alone ignores an accepted assessment",
       "identity",
       notarized,
       {w("{signing: development}")}},
      {"identity with a certificate name",
       "identity:Apple Development: dev@example.org",
       std::nullopt,
       {w("{signing: development}")}},
      {"empty", "", notarized, {w("{signing: local}")}},
      {"unknown", "unknown", std::nullopt, {w("{signing: local}")}},
      {"developer id in other case", "Developer-ID", std::nullopt, {w("{signing: local}")}},
      {"identity in other case", "Identity", std::nullopt, {w("{signing: local}")}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SigningStatus::lines(c.signing, c.assessment), c.expected) << c.what;
  }
}

#if !defined(__APPLE__)
// Linux cannot check a signature, so no line of a Linux build claims one was checked or made
// with Apple's services; a local build says plainly that it is not signed.
TEST(SigningStatusLines, LinuxWordsClaimNoAppleSignature) {
  // The exact wording where the tool is absent: a distribution build says its signature was not
  // checked, and a local build says it is not signed.
  EXPECT_EQ(SigningStatus::lines("unknown", std::nullopt),
            Lines{"Local developer build (not signed)"});
  EXPECT_EQ(SigningStatus::lines("developer-id", std::nullopt),
            (Lines{"Release build for distribution",
                   "Code signature not checked (Linux has no code-signing check)"}));
  EXPECT_EQ(SigningStatus::lines("identity", std::nullopt),
            Lines{"Development build (not a release build)"});
  // Every pairing of the three kinds of setting with no assessment or an accepted notarized one is
  // searched for the vendor's name, its assessment service's name, the word "Signed" and a
  // leftover "{" from an unreplaced placeholder.
  for (const char* signing : {"developer-id", "identity", ""}) {
    for (const auto& assessment :
         {std::optional<Assessment>(), std::optional<Assessment>(Assessment{true, "Notarized"})}) {
      for (const std::string& line : SigningStatus::lines(signing, assessment)) {
        EXPECT_EQ(line.find("Apple"), std::string::npos) << line;
        EXPECT_EQ(line.find("Gatekeeper"), std::string::npos) << line;
        EXPECT_EQ(line.find("Signed"), std::string::npos) << line;
        EXPECT_EQ(line.find('{'), std::string::npos) << line;
      }
    }
  }
}
#endif

}  // namespace
}  // namespace vk
