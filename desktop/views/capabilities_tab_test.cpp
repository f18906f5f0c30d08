/*
 * Drives a CapabilitiesTab over a model fixture: each test feeds a JSON status through showStatus,
 * then checks the labels, the role pill and the capability rows. capability and withCapabilities
 * build the node's capability list inside a running status. textsOf gathers every label's text
 * under a widget, and lines pairs each shown row's label with its value.
 */
#include "desktop/views/capabilities_tab.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QToolButton>

#include "desktop/testing/model_fixture.h"
#include "desktop/views/components/advanced.h"
#include "desktop/views/components/capsule.h"
#include "desktop/views/components/card.h"
#include "desktop/views/components/field.h"
#include "desktop/views/components/notes.h"
#include "desktop/views/components/text_label.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

using apptest::ModelFixture;
using nlohmann::json;

// Every entry is not serving and has the same reason, so only the id and the node count vary
// between tests.
json capability(const std::string& id, int nodes) {
  return {
      {"id", id}, {"network_nodes", nodes}, {"serving", false}, {"reason", "NO_PUBLIC_ENDPOINT"}};
}

json withCapabilities(json capabilities) {
  json document = apptest::runningStatus();
  // Replaces the whole list, so an empty array leaves the node with no capabilities.
  document["node"]["capabilities"] = std::move(capabilities);
  return document;
}

QStringList textsOf(const QWidget* widget) {
  QStringList texts;
  // findChildren searches all descendants, so labels in nested cards and in the folded section
  // count even while hidden.
  for (const QLabel* label : widget->findChildren<QLabel*>()) texts << label->text();
  return texts;
}

class CapabilitiesTabTest : public ::testing::Test {
 protected:
  std::vector<std::pair<QString, QString>> lines() const {
    std::vector<std::pair<QString, QString>> out;
    for (Field* field : tab.capabilityFields()) {
      // The cast relies on each capability row's value being a FieldText.
      out.emplace_back(field->label(), static_cast<FieldText*>(field->value())->value());
    }
    return out;
  }

  // Members are built in declaration order: the fixture needs the directory's path and the tab
  // needs the fixture's model, so this order must stay.
  testsupport::TempDir dir;
  ModelFixture fixture{dir.path(), {}};
  CapabilitiesTab tab{fixture.model()};
};

TEST_F(CapabilitiesTabTest, BeforeTheFirstStatus) {
  EXPECT_EQ(tab.role()->value(), "probe.v1");
  EXPECT_EQ(tab.role()->accessibleName(), "Role: probe.v1");
  EXPECT_EQ(tab.statePill()->value(), "Starts with the node");
  EXPECT_EQ(tab.statePill()->tone(), Tone::working);
  EXPECT_EQ(tab.statePill()->accessibleName(), "Contribution: Starts with the node");
  // No status has been shown yet, so refresh found none and made no rows.
  EXPECT_TRUE(tab.capabilityFields().empty());
  EXPECT_EQ(tab.diagnostics()->toggle()->text(), "Advanced / Diagnostics");
  EXPECT_FALSE(tab.diagnostics()->isOpen());
}

TEST_F(CapabilitiesTabTest, TheWordsNameThisComputer) {
  const QStringList texts = textsOf(&tab);
  for (const char* expected : {
           "This computer verifies work assigned by the network and reports signed results.",
           "None",
           "This computer is not configured as a public relay/server.",
           "No serving capabilities are enabled on this computer.",
           "This is expected for the current Linux probe role.",
           "Network capabilities are served by relay nodes, never by this computer.",
       }) {
    EXPECT_TRUE(texts.contains(expected)) << expected;
  }
  // Every label is checked, so a phrase missing from the list above still fails if it names the
  // Mac.
  for (const QString& text : texts) {
    EXPECT_FALSE(text.contains("Mac")) << text.toStdString();
  }
  // The titles are given in mixed case but read back in capitals.
  EXPECT_EQ(tab.contributionCard()->titleLabel()->text(), "CONTRIBUTION");
  EXPECT_EQ(tab.servingCard()->titleLabel()->text(), "SERVING");
}

TEST_F(CapabilitiesTabTest, ThePillByJoinState) {
  const struct {
    const char* state;
    const char* pill;
    Tone tone;
  } cases[] = {
      {"JOINED", "Active", Tone::good},
      {"ACTIVE", "Active", Tone::good},
      {"PAUSED", "Paused", Tone::warning},
      {"HIBERNATING", "HIBERNATING", Tone::working},
  };
  for (const auto& c : cases) {
    json document = apptest::runningStatus();
    document["contribution"] = apptest::contributionBlock(c.state);
    fixture.showStatus(document);
    EXPECT_EQ(tab.statePill()->value(), c.pill) << c.state;
    EXPECT_EQ(tab.statePill()->tone(), c.tone) << c.state;
    EXPECT_EQ(tab.statePill()->accessibleName(), QStringLiteral("Contribution: ") + c.pill);
  }
  // Showing the plain running status again brings back the text shown before the first status.
  fixture.showStatus(apptest::runningStatus());
  EXPECT_EQ(tab.statePill()->value(), "Starts with the node");
}

TEST_F(CapabilitiesTabTest, OneLinePerCapabilityInTheStatusOrderRowsReused) {
  fixture.showStatus(
      withCapabilities(json::array({capability("relay.v1", 3), capability("accounting.v1", 0)})));
  const std::vector<std::pair<QString, QString>> two = {
      {"relay.v1", "3 relay node(s) on the network · not served here"},
      {"accounting.v1", "0 relay node(s) on the network · not served here"},
  };
  EXPECT_EQ(lines(), two);
  const auto fields = tab.capabilityFields();
  EXPECT_EQ(fields[0]->value()->accessibleName(),
            "relay.v1: 3 relay node(s) on the network · not served here");

  // A QPointer turns null when its Field is destroyed, which proves the second row is deleted, not
  // just hidden, once the list shrinks to one.
  const QPointer<Field> second = fields[1];
  // The markup-like id checks that ids are shown as text: every label must keep Qt::PlainText.
  fixture.showStatus(withCapabilities(json::array({capability("<b>x</b>", 12)})));
  ASSERT_EQ(lines().size(), 1u);
  EXPECT_EQ(lines()[0].first, "<b>x</b>");
  // The first row is the same object before and after, so rows are reused by position.
  EXPECT_EQ(tab.capabilityFields()[0], fields[0]);
  // The row beyond the shorter list is gone.
  EXPECT_TRUE(second.isNull());
  for (const QLabel* label : tab.findChildren<QLabel*>()) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
  }

  fixture.showStatus(withCapabilities(json::array()));
  EXPECT_TRUE(tab.capabilityFields().empty());
}

TEST_F(CapabilitiesTabTest, TheServingCardIsTheSameWhateverTheStatus) {
  const QStringList before = textsOf(tab.servingCard());
  json document = withCapabilities(json::array({capability("relay.v1", 3)}));
  // The status names relay.v1 as served and the contribution as active, yet the serving card must
  // not change.
  document["node"]["serving"] = json::array({"relay.v1"});
  document["contribution"] = apptest::contributionBlock("ACTIVE");
  fixture.showStatus(document);
  EXPECT_EQ(textsOf(tab.servingCard()), before);
}

TEST(CapabilityLine, Numbers) {
  EXPECT_EQ(capabilityLine(0), "0 relay node(s) on the network · not served here");
  // Large counts get no digit grouping.
  EXPECT_EQ(capabilityLine(1234567), "1234567 relay node(s) on the network · not served here");
}

}  // namespace
}  // namespace vk
