/*
 * Tests the Settings tab over a model fixture in a temporary directory. Each test builds its own
 * Subject, or its own main window, so no state leaks between cases. Expected signing lines are
 * produced with the same SigningStatus::lines call the tab uses, instead of fixed text. Most tests
 * read rows through the tab's value lookup by label, plus the accessors the header exposes. A few
 * drive the fake login item service, the fake daemon and a shell script standing in for the
 * signing tool, and observe their recorded calls.
 */
#include "desktop/views/settings_tab.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QToolButton>

#include "desktop/core/platform_words.h"
#include "desktop/core/signing_status.h"
#include "desktop/platform/pasteboard.h"
#include "desktop/testing/model_fixture.h"
#include "desktop/views/app_actions.h"
#include "desktop/views/components/advanced.h"
#include "desktop/views/components/field.h"
#include "desktop/views/components/notes.h"
#include "desktop/views/components/spinner.h"
#include "desktop/views/components/text_lines.h"
#include "desktop/views/main_window.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using apptest::ModelFixture;
using nlohmann::json;
using Call = FakeLoginItemService::Call;

// Converts a std::string for comparison with what the widgets hold.
QString qs(const std::string& text) { return QString::fromStdString(text); }

// Builds the expected Application lines through the same call as refresh, so these tests track the
// wording instead of fixing it.
QStringList signingLines(std::string_view buildSigning,
                         const std::optional<SigningStatus::Assessment>& assessment) {
  QStringList lines;
  for (const std::string& line : SigningStatus::lines(buildSigning, assessment)) lines << qs(line);
  return lines;
}

// Collects every QLabel descendant, hidden ones included, so text in closed sections is checked
// too.
QStringList textsOf(const QWidget* widget) {
  QStringList texts;
  for (const QLabel* label : widget->findChildren<QLabel*>()) texts << label->text();
  return texts;
}

// A tab over its own fixture.
struct Subject {
  // Member order matters: dir is built before the fixture that uses its path, and the fixture
  // before the actions and the tab that take its model by reference.
  explicit Subject(ModelFixture::Setup setup = {}) : fixture(dir.path(), std::move(setup)) {}

  QString shown(const char* label) {
    FieldText* value = tab.value(label);
    // EXPECT rather than ASSERT, so a missing row is reported by label and the test carries on.
    // The empty return makes the caller's comparison fail instead of dereferencing null.
    EXPECT_NE(value, nullptr) << label;
    return value ? value->value() : QString();
  }

  testsupport::TempDir dir;
  ModelFixture fixture;
  MemoryPasteboard pasteboard;
  AppActions actions{fixture.model(), pasteboard};
  SettingsTab tab{fixture.model(), pasteboard, actions};
};

TEST(SettingsTab, WithoutInfoKeysPresetOrStatus) {
  // With no info keys, no preset and no status, every row shows its fallback. The diagnostics
  // start closed, and the message and busy rows start hidden.
  Subject s;
  EXPECT_EQ(s.shown("Installed version"), "dev");
  EXPECT_EQ(s.shown("Build commit"), "unknown");
  EXPECT_EQ(s.shown("Control plane"), "—");
  EXPECT_EQ(s.shown("Network preset"), "—");
  EXPECT_EQ(s.shown("Runtime version"), "dev");
  EXPECT_EQ(s.shown("Environment"), qs(s.fixture.model().environmentName()));
  EXPECT_EQ(s.shown("Data path").toStdString(), s.fixture.model().paths().displayPath());
  EXPECT_EQ(s.shown("Architecture"), qs(std::string(kBuildPlatform)));
  EXPECT_TRUE(s.tab.value("Architecture")->isMono());
  EXPECT_TRUE(s.tab.value("Build commit")->isMono());
  EXPECT_TRUE(s.tab.value("Control plane")->isMono());
  EXPECT_FALSE(s.tab.value("Data path")->isMono());
  // With signing "unknown" and no assessment, the Application row shows one line, the platform's
  // wording for local signing.
  EXPECT_EQ(s.tab.applicationLines()->lines(), signingLines("unknown", std::nullopt));
  EXPECT_EQ(s.tab.applicationLines()->lines(), QStringList({qs(platformText("{signing: local}"))}));
  EXPECT_FALSE(s.tab.diagnostics()->isOpen());
  EXPECT_TRUE(s.tab.loginItemMessage()->isHidden());
  EXPECT_TRUE(s.tab.busyRow()->isHidden());
  EXPECT_TRUE(s.tab.restartButton()->isEnabled());
}

TEST(SettingsTab, TheWordsNameThisComputer) {
  // The braced platform phrases must be filled everywhere; no label on the tab may still mention
  // the other platform's name.
  Subject s;
  EXPECT_EQ(s.shown("Node identity"), "Stored locally on this computer");
  const QStringList texts = textsOf(&s.tab);
  for (const char* expected : {
           "To update, quit Velmo Korvex, replace the app with the newer one and open it. This "
           "computer's node identity, its state and its Velmo ID binding are kept.",
           "This node keeps everything in its folder on this computer. Removing the app keeps "
           "it; deleting that folder deletes this node's identity for good.",
       }) {
    EXPECT_TRUE(texts.contains(expected)) << expected;
  }
  for (const QString& text : texts) EXPECT_FALSE(text.contains("Mac")) << text.toStdString();
  EXPECT_EQ(s.tab.launchAtLoginToggle()->text(), "Start Velmo Korvex at login");
  EXPECT_EQ(s.tab.restartButton()->text(), "Restart node");
  EXPECT_EQ(s.tab.diagnostics()->toggle()->text(), "Advanced / Diagnostics");
}

// The info keys, the preset (loaded at start-up) and the status each fill their rows; a
// key that is not text counts as absent.
TEST(SettingsTab, InfoKeysPresetAndStatus) {
  json status = apptest::runningStatus();
  status["network"]["control"] = "https://status-control.example:8443";
  const struct {
    const char* name;
    json info;
    bool startUp;  // loads the preset
    bool showStatus;
    const char* installed;
    const char* commit;
    std::string_view signing;
    const char* control;
    const char* preset;
  } cases[] = {
      {"no keys, no preset, no status", json::object(), false, false, "dev", "unknown", "unknown",
       "—", "—"},
      {"keys that are not text",
       {{"CFBundleShortVersionString", 7}, {"VelmoBuildCommit", true}, {"VelmoSigning", 1}},
       false,
       false,
       "dev",
       "unknown",
       "unknown",
       "—",
       "—"},
      {"keys and a status without a preset",
       {{"CFBundleShortVersionString", "2.4.1"},
        {"VelmoBuildCommit", "0123456789abcdef"},
        {"VelmoSigning", "developer-id"}},
       false,
       true,
       "2.4.1",
       "0123456789abcdef",
       "developer-id",
       "https://status-control.example:8443",
       "—"},
      {"a preset and a status",
       {{"VelmoSigning", "identity"}},
       true,
       true,
       "dev",
       "unknown",
       "identity",
       "https://127.0.0.1:8443",
       "Velmo Devnet (development)"},
  };
  // A fresh Subject for each case, so the preset loaded in one case cannot show up in the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake daemon is needed only when the case loads the preset through bootstrap.
    Subject s({.info = c.info, .daemon = c.startUp ? VK_FAKE_DAEMON : ""});
    if (c.startUp) ASSERT_TRUE(s.fixture.bootstrap());
    if (c.showStatus) s.fixture.showStatus(status);
    EXPECT_EQ(s.shown("Installed version"), c.installed);
    EXPECT_EQ(s.shown("Build commit"), c.commit);
    EXPECT_EQ(s.shown("Control plane"), c.control);
    EXPECT_EQ(s.shown("Network preset"), c.preset);
    // The tab is never shown here, so no assessment runs and the lines depend on the signing key
    // alone.
    EXPECT_EQ(s.tab.applicationLines()->lines(), signingLines(c.signing, std::nullopt));
    EXPECT_EQ(s.shown("Environment"), qs(s.fixture.model().environmentName()));
  }
}

// Long unbroken outside values (the network's name, its control plane, the data path) wrap
// inside the narrowest window: the page never scrolls sideways, and a selection of a value
// gives it whole.
TEST(SettingsTab, LongUnbrokenOutsideValuesWrapAtTheNarrowestWidth) {
  Subject s;
  json status = apptest::runningStatus();
  // Runs far longer than a line, with no break points, so only forced wrapping can keep them
  // inside the page.
  const std::string name = std::string(120, 'N');
  const std::string control = "https://" + std::string(150, 'c') + ".example:8443/v1";
  status["network"]["name"] = name;
  status["network"]["control"] = control;
  s.fixture.showStatus(status);
  // The narrowest window (680) leaves its tab about 630 wide.
  s.tab.resize(630, 700);
  s.tab.show();
  s.tab.diagnostics()->setOpen(true);
  QApplication::processEvents();
  // The content's minimum width fits the viewport, so the page has nothing to scroll sideways.
  EXPECT_LE(s.tab.widget()->minimumSizeHint().width(), s.tab.viewport()->width());
  EXPECT_EQ(s.tab.horizontalScrollBar()->maximum(), 0);
  for (const auto& [label, value] : {std::pair{"Environment", name}, {"Control plane", control}}) {
    FieldText* text = s.tab.value(label);
    ASSERT_NE(text, nullptr) << label;
    // The right edge of each value, mapped into the content, lies inside the viewport.
    EXPECT_LE(text->mapTo(s.tab.widget(), QPoint(text->width(), 0)).x(), s.tab.viewport()->width())
        << label;
    // Selects everything displayed, including any break marks from wrapping. selectedValue must
    // still return the original string exactly.
    text->setSelection(0, static_cast<int>(text->text().size()));
    EXPECT_EQ(text->selectedValue().toStdString(), value) << label;
  }
}

TEST(SettingsTab, RuntimeVersionIsTheModelsNodeBinaryVersion) {
  // Only the info key feeds the row; the status shown next does not replace it.
  Subject s({.info = {{"VelmoNodeBinaryVersion", "2.3.4"}}});
  EXPECT_EQ(s.shown("Runtime version"), "2.3.4");
  s.fixture.showStatus(apptest::runningStatus());
  EXPECT_EQ(s.shown("Runtime version"), "2.3.4");
}

// The Updates card follows the release tier alone, never the preset or the status.
TEST(SettingsTab, UpdatesByTier) {
  const struct {
    ReleaseTier tier;
    const char* channel;
    std::string updates;
  } cases[] = {
      {ReleaseTier::product, "Velmo Korvex release",
       platformText("Manual — install the newer Velmo Korvex {disk image}")},
      {ReleaseTier::devPreview, "Developer Preview", "Manual in Developer Preview"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channel);
    Subject s({.tier = c.tier});
    // Both environments are shown for each tier, and the rows must stay the same.
    for (const char* env : {"production", "development"}) {
      json document = apptest::runningStatus();
      document["network"]["env"] = env;
      s.fixture.showStatus(document);
      EXPECT_EQ(s.shown("Update channel"), c.channel);
      EXPECT_EQ(s.shown("Updates"), qs(c.updates));
    }
  }
  // Pins this platform's filling of the placeholder that the product case expects.
  EXPECT_EQ(platformText("Manual — install the newer Velmo Korvex {disk image}"),
            "Manual — install the newer Velmo Korvex release");
}

// A change the login item refuses: the toggle goes back to the item's real state without
// sending a second change, and the error stays until a later change succeeds.
TEST(SettingsTab, AFailedLoginItemChangeRevertsOnceAndShowsTheError) {
  const QString error = QStringLiteral(
      "Could not write the startup entry ~/.config/autostart/org.velmo.korvex.preview.desktop.");
  const struct {
    const char* name;
    LoginItemStatus start;
    bool failsRegistering;
    Call call;
  } cases[] = {
      {"switching on", LoginItemStatus::notRegistered, true, Call::registerItem},
      {"switching off", LoginItemStatus::enabled, false, Call::unregisterItem},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Subject s({.loginItem = c.start});
    // Reconciling first lets the model know the item's real state. The empty call list confirms
    // that later counts come only from clicks.
    s.fixture.model().reconcileLoginItem();
    FakeLoginItemService& item = s.fixture.loginItems();
    const bool wasOn = c.start == LoginItemStatus::enabled;
    ASSERT_EQ(s.tab.launchAtLoginToggle()->isChecked(), wasOn);
    ASSERT_TRUE(item.calls().empty());
    if (c.failsRegistering) {
      item.failRegister(error.toStdString());
    } else {
      item.failUnregister(error.toStdString());
    }
    int toggled = 0;
    // Counts toggled emissions. Exactly one after the click means the revert to the real state
    // emitted nothing.
    QObject::connect(s.tab.launchAtLoginToggle(), &QCheckBox::toggled, [&] { ++toggled; });

    s.tab.launchAtLoginToggle()->click();
    EXPECT_EQ(item.calls(), std::vector<Call>{c.call});
    EXPECT_EQ(toggled, 1);
    EXPECT_EQ(s.tab.launchAtLoginToggle()->isChecked(), wasOn);
    EXPECT_FALSE(s.tab.loginItemMessage()->isHidden());
    EXPECT_EQ(s.tab.loginItemMessage()->text(), error);
    EXPECT_EQ(s.tab.loginItemMessage()->label()->accessibleName(), error);

    // A refresh leaves both as they are.
    s.fixture.readStatus();
    EXPECT_EQ(item.calls().size(), 1u);
    EXPECT_EQ(s.tab.launchAtLoginToggle()->isChecked(), wasOn);
    EXPECT_EQ(s.tab.loginItemMessage()->text(), error);

    // With both failures cleared, the next click succeeds, the box takes the new state and the
    // message hides.
    item.failRegister(std::nullopt);
    item.failUnregister(std::nullopt);
    s.tab.launchAtLoginToggle()->click();
    EXPECT_EQ(item.calls(), (std::vector<Call>{c.call, c.call}));
    EXPECT_EQ(s.tab.launchAtLoginToggle()->isChecked(), !wasOn);
    EXPECT_TRUE(s.tab.loginItemMessage()->isHidden());
  }
}

TEST(SettingsTab, RestartIsDisabledWhileTheModelIsBusy) {
  // Restart needs a running node, so this test uses the fake daemon and bootstrap.
  Subject s({.daemon = VK_FAKE_DAEMON});
  ASSERT_TRUE(s.fixture.bootstrap());
  s.tab.show();
  QPushButton* restart = s.tab.restartButton();
  ASSERT_TRUE(restart->isEnabled());
  // The click goes through the shared action, which sets the model busy until the restart ends.
  restart->click();
  ASSERT_TRUE(s.fixture.model().busy().has_value());
  EXPECT_FALSE(restart->isEnabled());
  EXPECT_TRUE(s.tab.busyRow()->isVisible());
  EXPECT_EQ(s.tab.busyRow()->text(), "Restarting the node…");
  EXPECT_EQ(s.tab.busyRow()->label()->accessibleName(), "Restarting the node…");
  EXPECT_TRUE(s.tab.busyRow()->spinner()->isTurning());
  // The menu's restart meanwhile changes nothing here. A refresh while it runs keeps it so
  // (emitted here: a status read waits in the event loop, where the restart may end).
  Q_EMIT s.fixture.model().changed();
  EXPECT_FALSE(restart->isEnabled());

  // Waits up to 20 seconds for the restart to end; the button then follows the action again and
  // the spinner stops.
  ASSERT_TRUE(apptest::waitFor([&] { return !s.fixture.model().busy(); }, 20s));
  EXPECT_TRUE(restart->isEnabled());
  EXPECT_FALSE(s.tab.busyRow()->isVisible());
  EXPECT_FALSE(s.tab.busyRow()->spinner()->isTurning());
  // The node is running again afterwards, so the restart completed rather than just clearing the
  // busy flag.
  EXPECT_TRUE(
      apptest::waitFor([&] { return s.fixture.model().supervisor().state().isRunning(); }, 20s));
}

TEST(SettingsTab, ButtonsAskTheModelToShowTheFolderAndOpenTheLog) {
  Subject s;
  s.tab.showFolderButton()->click();
  s.tab.openLogButton()->click();
  // Requests are recorded in click order: the folder first, then the log file at the model's log
  // path.
  const auto& requests = s.fixture.workspace().requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].kind, FakeWorkspace::Request::Kind::folder);
  EXPECT_EQ(requests[1].kind, FakeWorkspace::Request::Kind::file);
  EXPECT_EQ(requests[1].target, s.fixture.model().paths().nodeLog());
}

TEST(SettingsTab, PlainTextAndNamesThatCarryTheValues) {
  // Markup-like values must show literally: every label is plain text and the failing register
  // error appears unchanged.
  Subject s({.info = {{"VelmoSigning", "developer-id"}, {"VelmoBuildCommit", "<b>x</b>"}}});
  s.fixture.loginItems().failRegister("<b>refused</b> A&B");
  s.tab.launchAtLoginToggle()->click();
  s.tab.diagnostics()->setOpen(true);
  for (const QLabel* label : s.tab.findChildren<QLabel*>()) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
  }
  EXPECT_EQ(s.tab.loginItemMessage()->label()->text(), "<b>refused</b> A&B");
  // Accessible names join the row's label and value, so a screen reader hears both.
  EXPECT_EQ(s.tab.value("Build commit")->accessibleName(), "Build commit: <b>x</b>");
  EXPECT_EQ(s.tab.value("Installed version")->accessibleName(), "Installed version: dev");
  EXPECT_EQ(s.tab.value("Node identity")->accessibleName(),
            "Node identity: Stored locally on this computer");
  const QStringList lines = signingLines("developer-id", std::nullopt);
  // The developer-id key with no assessment gives two lines, each named with the Application
  // label.
  ASSERT_EQ(s.tab.applicationLines()->labels().size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(s.tab.applicationLines()->labels()[static_cast<std::size_t>(i)]->accessibleName(),
              QStringLiteral("Application: ") + lines[i]);
  }
  EXPECT_EQ(s.tab.launchAtLoginToggle()->accessibleName(), "Start Velmo Korvex at login");
  for (const QAbstractButton* button : s.tab.findChildren<QAbstractButton*>()) {
    EXPECT_FALSE(button->accessibleName().isEmpty()) << button->text().toStdString();
  }
}

// The assessment starts only once the tab is shown, and once per launch however often the
// person comes back to the tab; its verdict then fills the Application lines.
TEST(SettingsTab, TheAssessmentRunsOncePerLaunchAcrossTabSwitches) {
  testsupport::TempDir dir;
  const std::string runs = dir.File("runs");
  const std::string tool = dir.File("tool");
  // The script appends "run" to the runs file each time it runs and writes an accepted verdict to
  // stderr. The count of lines in that file is the count of assessments.
  ASSERT_TRUE(testsupport::WriteFile(
      tool, "#!/bin/sh\necho run >> '" + runs +
                "'\necho \"$5: accepted\" >&2\necho source=Notarized Developer ID >&2\n"));
  ::chmod(tool.c_str(), 0755);
  {
    ModelFixture fixture(dir.path(),
                         {.info = {{"VelmoSigning", "developer-id"}}, .signingTool = tool});
    MemoryPasteboard pasteboard;
    AppActions actions(fixture.model(), pasteboard);
    MainWindow window(fixture.model(), pasteboard, actions, {.trayAvailable = [] { return true; }});
    window.show();
    // Starting on another tab keeps Settings hidden, so no assessment may start yet.
    fixture.model().setTab(AppTab::node);
    QCoreApplication::processEvents();
    EXPECT_FALSE(fixture.model().gatekeeper().has_value());
    EXPECT_EQ(window.settingsTab()->applicationLines()->lines(),
              signingLines("developer-id", std::nullopt));

    // Showing Settings starts the assessment; its verdict fills the lines.
    fixture.model().setTab(AppTab::settings);
    ASSERT_TRUE(apptest::waitFor([&] { return fixture.model().gatekeeper().has_value(); }, 20s));
    const SigningStatus::Assessment accepted{true, "Notarized Developer ID"};
    EXPECT_EQ(fixture.model().gatekeeper(), accepted);
    EXPECT_EQ(window.settingsTab()->applicationLines()->lines(),
              signingLines("developer-id", accepted));
    // Leaving and returning to Settings twice must not start another run.
    for (AppTab tab : {AppTab::activity, AppTab::settings, AppTab::overview, AppTab::settings}) {
      window.tabs()->setCurrentWidget(window.page(tab)->parentWidget());
      QCoreApplication::processEvents();
    }
    EXPECT_EQ(window.tabs()->currentWidget(), window.settingsTab()->parentWidget());
  }
  // The model is gone, so every run it started has ended.
  std::string text;
  ASSERT_TRUE(testsupport::ReadFile(runs, &text));
  // One line means exactly one assessment across every tab switch.
  EXPECT_EQ(text, "run\n");
}

TEST(SettingsTab, IsTheWindowsSettingsTab) {
  testsupport::TempDir dir;
  ModelFixture fixture(dir.path(), {});
  MemoryPasteboard pasteboard;
  AppActions actions(fixture.model(), pasteboard);
  MainWindow window(fixture.model(), pasteboard, actions, {.trayAvailable = [] { return true; }});
  // The window's settings page is this tab, and its parent carries the tab's accessible name.
  EXPECT_EQ(window.page(AppTab::settings), window.settingsTab());
  EXPECT_EQ(window.settingsTab()->parentWidget()->accessibleName(), "Settings");
}

}  // namespace
}  // namespace vk
