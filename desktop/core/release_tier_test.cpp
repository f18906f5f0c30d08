/*
 * Table tests for the release tier functions: how the tier is read from the bundle's info, which
 * combinations of tier, identifier and preset are turned away and with what message, and which
 * data folder each tier uses. Each row carries a label that is printed when its expectation fails,
 * so one failing row does not hide the rows after it.
 */
#include "desktop/core/release_tier.h"

#include <gtest/gtest.h>

namespace vk {
namespace {

using nlohmann::json;

// Two distinct identifiers shared by every test. The preview one is the product one with a suffix,
// so a match on the prefix alone would fail the product-with-preview-id row below.
const BundleIdentifiers kIds{"org.example.korvex", "org.example.korvex.preview"};

// The reading is exact and type-strict. Letter case, surrounding blanks, a non-text value, a list
// holding the text, the key in other case and info that is not an object all fall to the developer
// preview, so only a bundle that says exactly "product" is read as the product.
TEST(ReleaseTierFrom, OnlyTheExactTextProductSelectsTheProduct) {
  const struct {
    const char* what;
    json info;
    ReleaseTier tier;
  } cases[] = {
      {"exactly product", {{"VelmoReleaseTier", "product"}}, ReleaseTier::product},
      {"no key", json::object(), ReleaseTier::devPreview},
      {"capital letter", {{"VelmoReleaseTier", "Product"}}, ReleaseTier::devPreview},
      {"blank before", {{"VelmoReleaseTier", " product"}}, ReleaseTier::devPreview},
      {"blank after", {{"VelmoReleaseTier", "product "}}, ReleaseTier::devPreview},
      {"another tier", {{"VelmoReleaseTier", "developer-preview"}}, ReleaseTier::devPreview},
      {"not text", {{"VelmoReleaseTier", true}}, ReleaseTier::devPreview},
      {"a list holding the text", {{"VelmoReleaseTier", {"product"}}}, ReleaseTier::devPreview},
      {"null", {{"VelmoReleaseTier", nullptr}}, ReleaseTier::devPreview},
      {"the key in other case", {{"velmoReleaseTier", "product"}}, ReleaseTier::devPreview},
      {"info that is not an object", json::array({"VelmoReleaseTier", "product"}),
       ReleaseTier::devPreview},
      {"info that is text", json("product"), ReleaseTier::devPreview},
  };
  for (const auto& c : cases) EXPECT_EQ(releaseTierFrom(c.info), c.tier) << c.what;
}

// An identifier that does not match the tier is reported before the preset is looked at: the first
// row pairs the preview identifier with the production preset and still gets the identifier
// message. The comparison is exact, so a letter-case difference counts as a mismatch, and a
// missing identifier does too.
TEST(BundleProblem, NamesWhatIsInconsistent) {
  const std::string productMismatch =
      "This Velmo Korvex bundle is inconsistent: a product build must carry the bundle id "
      "org.example.korvex. Reinstall Velmo Korvex.";
  const std::string previewMismatch =
      "This Velmo Korvex bundle is inconsistent: a dev-preview build must carry the bundle id "
      "org.example.korvex.preview. Reinstall Velmo Korvex.";
  // The product tier accepts only a preset named exactly "production" and quotes any other name in
  // its message, an empty name being shown as "non-production". The preview tier refuses only
  // "production" and takes every other name, the empty one included.
  const struct {
    const char* what;
    ReleaseTier tier;
    std::optional<std::string> bundleID;
    std::string env;
    std::optional<std::string> problem;
  } cases[] = {
      {"product with the preview id, whatever the preset", ReleaseTier::product, kIds.preview,
       "production", productMismatch},
      {"product without an id", ReleaseTier::product, std::nullopt, "production", productMismatch},
      {"product with the id in other case", ReleaseTier::product, "org.example.Korvex",
       "production", productMismatch},
      {"preview with the product id", ReleaseTier::devPreview, kIds.product, "development",
       previewMismatch},
      {"preview without an id", ReleaseTier::devPreview, std::nullopt, "production",
       previewMismatch},
      {"consistent product", ReleaseTier::product, kIds.product, "production", std::nullopt},
      {"product shipping another env", ReleaseTier::product, kIds.product, "staging",
       "This Velmo Korvex build ships a staging network preset; the Velmo Korvex app follows "
       "the production network only. Reinstall Velmo Korvex."},
      {"product shipping an empty env", ReleaseTier::product, kIds.product, "",
       "This Velmo Korvex build ships a non-production network preset; the Velmo Korvex app "
       "follows the production network only. Reinstall Velmo Korvex."},
      {"product shipping Production", ReleaseTier::product, kIds.product, "Production",
       "This Velmo Korvex build ships a Production network preset; the Velmo Korvex app "
       "follows the production network only. Reinstall Velmo Korvex."},
      {"preview shipping production", ReleaseTier::devPreview, kIds.preview, "production",
       "This Developer Preview ships the production network preset; only the Velmo Korvex app "
       "follows production. Install Velmo Korvex."},
      {"preview shipping development", ReleaseTier::devPreview, kIds.preview, "development",
       std::nullopt},
      {"preview shipping an empty env", ReleaseTier::devPreview, kIds.preview, "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bundleProblem(c.tier, kIds, c.bundleID, c.env), c.problem) << c.what;
  }
}

// The product's folder is named after its bundle identifier, the preview's is the fixed name, so
// with these identifiers the two tiers get different folders.
TEST(DataFolderName, IsTheProductIdentifierOrVelmoKorvex) {
  EXPECT_EQ(dataFolderName(ReleaseTier::product, kIds), "org.example.korvex");
  EXPECT_EQ(dataFolderName(ReleaseTier::devPreview, kIds), "Velmo Korvex");
}

}  // namespace
}  // namespace vk
