/*
 * Checks scrub's word table: each rule alone, several rules in one text, back-to-back occurrences,
 * and text that must stay as it is, such as mixed case that no rule spells. The combined row shows
 * that the longer phrases are replaced before the words they contain.
 */
#include "desktop/core/activity_text.h"

#include <gtest/gtest.h>

namespace vk {
namespace {

TEST(Scrub, RewordsAdmissionAsMembership) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"nothing to change", "nothing to change"},
      {"3 admitted node(s)", "3 network member(s)"},
      {"state NOT_ADMITTED", "state NOT_A_MEMBER"},
      {"ADMITTED until", "MEMBER until"},
      {"ADMISSION_CLOSED", "MEMBERSHIP_CLOSED"},
      {"Admitted nodes", "Listed nodes"},
      {"no longer admitted", "no longer listed"},
      {"Admission refused", "Membership refused"},
      {"admission closed", "joining closed"},
      {"admitted node(s) and admitted and NOT_ADMITTED and ADMITTED",
       "network member(s) and listed and NOT_A_MEMBER and MEMBER"},
      {"admittedadmitted", "listedlisted"},
      {"aDMITTED Admitted node(s)", "aDMITTED Listed node(s)"},
  };
  // The input is printed on failure to name the row.
  for (const auto& c : cases) EXPECT_EQ(scrub(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vk
