// The screenshot states of the Overview and Contribution tabs, the Velmo ID section, the
// binding confirmation sheet, the leave confirmation and the tray menu's lines.
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <chrono>
#include <string>

#include "desktop/testing/binding_flow.h"
#include "desktop/views/binding_confirmation_sheet.h"
#include "desktop/views/components/advanced.h"
#include "desktop/views/components/copyable_id.h"
#include "desktop/views/components/growing_text_edit.h"
#include "desktop/views/contribution_tab.h"
#include "desktop/views/settings_tab.h"
#include "desktop/views/velmo_id_section.h"
#include "tests/screenshots/shot.h"

namespace vkshots {
namespace {

using namespace std::chrono_literals;
using vk::AppTab;
using vk::apptest::actionRecord;
using vk::apptest::contributionBlock;
using vk::apptest::ownerBlock;
using vk::apptest::roleStatus;
using Action = vk::ContributionPanel::Action;

// Returns the window's contribution tab as a reference, so every setUp and target below that calls
// it relies on the window having built that tab.
vk::ContributionTab& contribution(Scene& s) { return *s.window.contributionTab(); }

// Holds a bold tag, an image tag and a bare ampersand, so each picture that puts it in a
// daemon-written field shows how that view treats markup arriving from outside.
const std::string kMarkup = "<b>x</b> <img src=x> A&B";

// Builds one receipt as the daemon's status document lists it: only the sequence, verdict, work
// units and target change, while round, profile, probe type and key id stay fixed.
Json receipt(std::int64_t seq, const std::string& verdict, std::int64_t units,
             const std::string& target) {
  // The id is "rcpt_", 28 'a' characters and 1000 + seq; seq 3 gives "rcpt_" plus 28 'a' and
  // "1003", 37 characters, and any seq up to 8999 keeps that length. issued_at steps 60 per seq,
  // so seq 3 gives 1700000180.
  return {{"receipt", "rcpt_" + std::string(28, 'a') + std::to_string(1000 + seq)},
          {"seq", seq},
          {"round", 12},
          {"target", target},
          {"profile", "relay.v1"},
          {"probe_type", "hello"},
          {"verdict", verdict},
          {"work_units", units},
          {"key_id", "probe-1"},
          {"issued_at", 1700000000 + seq * 60}};
}

// An owner block that starts from the helper's BOUND block and sets the binding, ownership, node
// status and check time on top of it.
Json boundOwner() {
  Json owner = ownerBlock("BOUND");
  owner["binding"] = "bnd_88f567fed72cfa2c98dcfbe1d6be0a04";
  owner["ownership"] = "CANONICAL_BOUND";
  owner["node_status"] = "active";
  owner["checked_at"] = 1700000070;
  return owner;
}

// An ACTIVE contribution block with three receipts listed newest first (seq 3, 2, 1). Two are
// verified for 1 and 2 units, one is refused for 0, and their targets have three different
// lengths.
Json activeWithReceipts() {
  Json block = contributionBlock("ACTIVE");
  block["receipts"] = Json::array({receipt(3, "VERIFIED", 1, "0x4f1c9a27d3be6e0a8c5b71f2d09e4a6b"),
                                   receipt(2, "VERIFIED", 2, "0x1234567890ab"),
                                   receipt(1, "REFUSED", 0, "0x9e8d7c6b5a4f3e2d1c0b9a8f")});
  return block;
}

// Opens the Advanced section of the contribution tab itself. render only opens Advanced sections
// for shots that set diagnosticsOpen, so these shots open it in their setUp instead.
void openDiagnostics(Scene& s) { contribution(s).diagnostics()->setOpen(true); }

// Opens the Velmo ID section's diagnostics and puts a request into its entry with setPlainText, so
// the text stands as if typed and the pasteboard is left untouched.
void typeRequest(Scene& s) {
  vk::VelmoIDSection* section = contribution(s).velmoID();
  section->diagnostics()->setOpen(true);
  section->entry()->setPlainText(
      "velmo-bind-v1.eyJ2IjoidmVsbW8ta29ydmV4L2JpbmRpbmctcmVxdWVzdEAxIiwibm9kZSI6IjB4ODg1YWRmOWU4"
      "OTA1NWZkMzdhOTU2YmEzZDA4ZDI2NmU0ZjQzMDZmYjA2MTNmYmQxZjJkYmQ0NjkzOGQxNzg0NiJ9.c2ln");
}

// Marks a legacy setup as present with an owner address of "0x" and 40 'c' characters, 42 in all.
// Callers set it before showing the status so the first layout already has it.
void legacy(Scene& s) {
  s.fixture.model().setLegacy({.present = true, .ownerAddress = "0x" + std::string(40, 'c')});
}

// The window sizes these pictures are taken at.
constexpr QSize kTall{720, 900};

// The binding confirmation sheet is grabbed on its own as the picture, not the main window behind
// it.
QWidget* sheet(Scene& s) { return s.window.bindingSheet(); }
// The tray's menu becomes the picture; if it is a QMenu, render resizes it to its size hint and
// shows it before grabbing.
QWidget* trayMenu(Scene& s) { return s.tray.menu(); }

// Each push_back adds one picture, and the push order is the render order. The numbers in the
// names need not follow it: overview-09 is pushed before overview-08.
void addOverviewShots(std::vector<Shot>& list) {
  // No setUp, so the window shows whatever the model holds before any status document arrives.
  list.push_back({.name = "overview-01-before-first-status", .tab = AppTab::overview});
  list.push_back({.name = "overview-02-running-bound-active",
                  .tab = AppTab::overview,
                  .setUp = showing(roleStatus(activeWithReceipts(), boundOwner()))});
  // A fixed 720x760 size; legacy comes first so the card is part of the state that the not-joined
  // document then shows.
  list.push_back({.name = "overview-03-legacy-card-not-bound",
                  .tab = AppTab::overview,
                  .size = {720, 760},
                  .setUp = [](Scene& s) {
                    legacy(s);
                    s.show(roleStatus(contributionBlock("NOT_JOINED"), ownerBlock("NOT_BOUND")));
                  }});
  // 680 pixels wide, the narrow case, with the contribution block asking for owner binding while
  // the owner is still not bound.
  list.push_back({.name = "overview-04-narrow-680-legacy-requires-binding",
                  .tab = AppTab::overview,
                  .size = {680, 820},
                  .setUp = [](Scene& s) {
                    legacy(s);
                    s.show(
                        roleStatus(contributionBlock("REQUIRES_ACTION", "OWNER_BINDING_REQUIRED"),
                                   ownerBlock("NOT_BOUND")));
                  }});
  list.push_back({.name = "overview-05-wide-1200",
                  .tab = AppTab::overview,
                  .size = {1200, 600},
                  .setUp = showing(roleStatus(activeWithReceipts(), boundOwner()))});
  // Markup goes into both role blocks' states and into the error text, followed by the node id.
  // Setting state to "error" makes the document report the daemon's error.
  Json outside = roleStatus(contributionBlock(kMarkup), ownerBlock(kMarkup));
  outside["state"] = "error";
  outside["error"] = kMarkup + " " + vk::apptest::kNodeID;
  list.push_back({.name = "overview-06-outside-texts-narrow",
                  .tab = AppTab::overview,
                  .size = {680, 700},
                  .setUp = showing(outside)});
  // The same window under the product tier, which render passes to the model fixture's setup.
  list.push_back({.name = "overview-07-product-tier",
                  .tier = vk::ReleaseTier::product,
                  .tab = AppTab::overview,
                  .setUp = showing(roleStatus(contributionBlock("JOINED"), boundOwner()))});
  // The smallest window under a larger desktop font, as on a 1366x768 laptop.
  list.push_back({.name = "overview-09-smallest-14pt",
                  .tab = AppTab::overview,
                  .size = vk::MainWindow::kContentMinimum,
                  .fontPoints = 14,
                  .setUp = showing(roleStatus(activeWithReceipts(), boundOwner()))});
  // A node that reports neither role.
  list.push_back({.name = "overview-08-running-without-roles",
                  .tab = AppTab::overview,
                  .setUp = showing(vk::apptest::runningStatus())});
  // Restart node while the daemon takes its time to stop: every card keeps what it showed
  // until the new daemon's own document.
  for (const bool dark : {false, true}) {
    // Two pictures, "overview-10-restarting" and "overview-10-restarting-dark-14pt". A fontPoints
    // of 0 leaves the desktop font alone, because render only changes the font for values above 0.
    // The scenario text goes to the fake daemon's scenario file before bootstrap.
    list.push_back({.name = std::string("overview-10-restarting") + (dark ? "-dark-14pt" : ""),
                    .scenario = "ignore-term\n",
                    .tab = AppTab::overview,
                    .dark = dark,
                    .fontPoints = dark ? 14.0 : 0.0,
                    .setUp = [](Scene& s) {
                      // The document is shown first, so the cards have something to keep while the
                      // restart runs.
                      s.show(roleStatus(activeWithReceipts(), boundOwner()));
                      // The restart is clicked on the Settings tab's button while the Overview tab
                      // is the one pictured.
                      s.window.settingsTab()->restartButton()->click();
                    }});
  }
}

// Tall sizes such as 720x1500 let the window picture hold a whole tab. main's offscreen screen is
// 1800 high because a window never reaches past its screen.
void addContributionShots(std::vector<Shot>& list) {
  list.push_back(
      {.name = "contribution-01-not-joined-explanation",
       .tab = AppTab::contribution,
       .size = {720, 1500},
       .setUp = showing(roleStatus(contributionBlock("NOT_JOINED"), ownerBlock("NOT_BOUND")))});
  list.push_back({.name = "contribution-02-joining",
                  .tab = AppTab::contribution,
                  .size = {720, 1000},
                  .setUp = showing(roleStatus(contributionBlock("JOINING", "CONTROL_UNREACHABLE"),
                                              boundOwner()))});
  list.push_back({.name = "contribution-03-pending-joining",
                  .tab = AppTab::contribution,
                  .size = {720, 1000},
                  .setUp = [](Scene& s) {
                    s.show(roleStatus(contributionBlock("NOT_JOINED"), boundOwner()));
                    // Join is clicked after the not-joined document is shown, so the picture
                    // catches the request before any document reports on it.
                    contribution(s).actionButton(Action::join)->click();
                  }});
  list.push_back({.name = "contribution-04-active-receipts-diagnostics",
                  .tab = AppTab::contribution,
                  .size = {720, 1500},
                  .setUp = [](Scene& s) {
                    Json block = activeWithReceipts();
                    // Adds a discovered block with its time and an admitted_until, so the
                    // diagnostics have those lines to show.
                    block["discovered"] = {{"at", 1700000000}, {"admitted_until", 1800000000}};
                    s.show(roleStatus(block, boundOwner()));
                    openDiagnostics(s);
                  }});
  list.push_back({.name = "contribution-05-paused",
                  .tab = AppTab::contribution,
                  .size = {720, 1000},
                  .setUp = showing(roleStatus(contributionBlock("PAUSED"), boundOwner()))});
  list.push_back(
      {.name = "contribution-06-requires-binding-steps",
       .tab = AppTab::contribution,
       .size = {720, 1500},
       .setUp = showing(roleStatus(contributionBlock("REQUIRES_ACTION", "OWNER_BINDING_REQUIRED"),
                                   ownerBlock("NOT_BOUND")))});
  list.push_back(
      {.name = "contribution-07-failure-and-message",
       .tab = AppTab::contribution,
       .size = {720, 1000},
       .setUp = [](Scene& s) {
         s.show(roleStatus(contributionBlock("NOT_JOINED"), boundOwner()));
         contribution(s).actionButton(Action::join)->click();
         // The fixture's clock moves on 61 seconds between the click and the document that reports
         // the join as failed with the control plane's message.
         s.fixture.clock().advance(61s);
         s.show(roleStatus(contributionBlock("NOT_JOINED", "",
                                             actionRecord("ffffffffffffffff", "join", "failed",
                                                          "control plane: membership request "
                                                          "refused (NOT_ADMITTED)")),
                           boundOwner()));
       }});
  // The same receipts with diagnostics open, at the narrow width of 680.
  list.push_back({.name = "contribution-08-narrow-680-receipts",
                  .tab = AppTab::contribution,
                  .size = {680, 1500},
                  .setUp = [](Scene& s) {
                    s.show(roleStatus(activeWithReceipts(), boundOwner()));
                    openDiagnostics(s);
                  }});
  list.push_back({.name = "contribution-09-long-outside-texts-narrow",
                  .tab = AppTab::contribution,
                  .size = {680, 1700},
                  .setUp = [](Scene& s) {
                    // The reason is the markup, the node id and a long unbroken suffix, so the
                    // text has to wrap inside a word-free stretch.
                    Json block =
                        contributionBlock("REQUIRES_ACTION", kMarkup + " " + vk::apptest::kNodeID +
                                                                 "_HELD_BY_THE_OPERATOR");
                    // One receipt whose verdict and target are both the markup.
                    block["receipts"] = Json::array({receipt(9, kMarkup, 1, kMarkup)});
                    block["action"] = actionRecord("ffffffffffffffff", "pause", "failed", kMarkup);
                    // The owner's failed bind carries the markup and a long URL ending in 60 'f'
                    // characters with no break.
                    Json owner = ownerBlock("NOT_BOUND", nullptr,
                                            actionRecord("eeeeeeeeeeeeeeee", "bind", "failed",
                                                         kMarkup +
                                                             " https://registry.example/"
                                                             "v1/bindings/" +
                                                             std::string(60, 'f')));
                    // The registry address has a port and the markup appended to its path.
                    owner["registry"] = "https://registry.velmo-korvex.example.org:8445/" + kMarkup;
                    s.show(roleStatus(block, owner));
                    openDiagnostics(s);
                  }});
  // A document near the read cap: 2000 receipts (the 20 newest show), the newest with an
  // unbroken target and key of tens of kilobytes, and outside texts of a hundred kilobytes
  // without a break.
  const auto atTheCap = [](Scene& s) {
    // The reason is 150000 'R' characters with no break at all.
    Json block = contributionBlock("REQUIRES_ACTION", std::string(150000, 'R'));
    Json receipts = Json::array();
    // Counts down from 2000, so receipts[0] is seq 2000, the newest. Units cycle through seq % 4:
    // seq 2000 gives 0 and 1999 gives 3.
    for (int seq = 2000; seq > 0; --seq)
      receipts.push_back(receipt(seq, "VERIFIED", seq % 4, "0x1234"));
    // Only the newest receipt gets the oversized target (40002 characters), key id and verdict,
    // because the newest is the one sure to be among those shown.
    receipts[0]["target"] = "0x" + std::string(40000, 't');
    receipts[0]["key_id"] = std::string(50000, 'k');
    receipts[0]["verdict"] = std::string(20000, 'V');
    block["receipts"] = receipts;
    block["action"] = actionRecord("ffffffffffffffff", "pause", "failed", std::string(150000, 'p'));
    Json owner =
        ownerBlock("NOT_BOUND", nullptr,
                   actionRecord("eeeeeeeeeeeeeeee", "bind", "failed", std::string(150000, 'b')));
    owner["registry"] = "https://" + std::string(100000, 'g') + ".example:8445";
    s.show(roleStatus(block, owner));
    openDiagnostics(s);
  };
  // wholePage returns the widget inside the tab's scroll area, so the PNG covers the entire page
  // at the smallest content size and not just the part the window shows.
  list.push_back({.name = "contribution-11-at-the-cap-smallest-680-whole-page",
                  .tab = AppTab::contribution,
                  .size = vk::MainWindow::kContentMinimum,
                  .setUp = atTheCap,
                  .target = [](Scene& s) { return wholePage(s, AppTab::contribution); }});
  // The same capped document, grabbed as the window at 1200x900.
  list.push_back({.name = "contribution-12-at-the-cap-wide-1200",
                  .tab = AppTab::contribution,
                  .size = {1200, 900},
                  .setUp = atTheCap});
  // Dark palette, with the manual entry filled by typeRequest while binding is required.
  list.push_back({.name = "contribution-10-dark-requires-binding",
                  .tab = AppTab::contribution,
                  .size = {720, 1100},
                  .dark = true,
                  .setUp = [](Scene& s) {
                    s.show(
                        roleStatus(contributionBlock("REQUIRES_ACTION", "OWNER_BINDING_REQUIRED"),
                                   ownerBlock("NOT_BOUND")));
                    typeRequest(s);
                  }});
}

// All of these shots show the Velmo ID section inside the Contribution tab.
void addVelmoIDShots(std::vector<Shot>& list) {
  list.push_back({.name = "velmo-id-01-not-bound-manual-entry-open",
                  .tab = AppTab::contribution,
                  .size = {720, 1200},
                  .setUp = [](Scene& s) {
                    s.show(roleStatus(contributionBlock("NOT_JOINED"), ownerBlock("NOT_BOUND")));
                    typeRequest(s);
                  }});
  // The entry's frame on a dark card, with the focus and without.
  for (const bool focused : {false, true}) {
    // The names are "velmo-id-06-manual-entry-dark-14pt" and the same with "-focused". The lambda
    // captures focused by value, because the Shot keeps it after the loop variable is gone.
    list.push_back(
        {.name = std::string("velmo-id-06-manual-entry-dark-14pt") + (focused ? "-focused" : ""),
         .tab = AppTab::contribution,
         .size = {720, 1200},
         .dark = true,
         .fontPoints = 14,
         .setUp = [focused](Scene& s) {
           s.show(roleStatus(contributionBlock("NOT_JOINED"), ownerBlock("NOT_BOUND")));
           vk::VelmoIDSection* section = contribution(s).velmoID();
           section->diagnostics()->setOpen(true);
           // Focus only matters here because render shows the window before it calls setUp.
           if (focused) section->entry()->setFocus();
         }});
  }
  list.push_back({.name = "velmo-id-02-checking",
                  .tab = AppTab::contribution,
                  .size = kTall,
                  .setUp = [](Scene& s) {
                    s.show(roleStatus(contributionBlock("NOT_JOINED"), ownerBlock("NOT_BOUND")));
                    // Puts the helper's statement on the memory pasteboard before Paste is
                    // clicked, so the section starts checking it.
                    s.pasteboard.setText(vk::apptest::kStatement);
                    contribution(s).velmoID()->pasteButton()->click();
                  }});
  list.push_back({.name = "velmo-id-03-binding",
                  .tab = AppTab::contribution,
                  .size = kTall,
                  .setUp = [](Scene& s) {
                    s.show(roleStatus(contributionBlock("NOT_JOINED"), ownerBlock("NOT_BOUND")));
                    // Goes through the helper's binding flow up to the confirmation, then confirms
                    // at the fixture clock's current time to show the binding step.
                    vk::apptest::reachConfirmation(s.fixture);
                    s.fixture.model().confirmBinding(s.fixture.clock().now());
                  }});
  list.push_back({.name = "velmo-id-04-verified",
                  .tab = AppTab::contribution,
                  .size = {720, 700},
                  .setUp = showing(roleStatus(contributionBlock("ACTIVE"), boundOwner()))});
  list.push_back({.name = "velmo-id-05-needs-attention-and-messages",
                  .tab = AppTab::contribution,
                  .size = kTall,
                  .setUp = [](Scene& s) {
                    // A NOT_READY owner with a failed bind and the registry's refusal message.
                    Json owner = ownerBlock("NOT_READY", nullptr,
                                            actionRecord("eeeeeeeeeeeeeeee", "bind", "failed",
                                                         "registry: binding refused"));
                    s.show(roleStatus(contributionBlock("NOT_JOINED"), owner));
                    contribution(s).velmoID()->pasteButton()->click();  // empty clipboard
                  }});
}

void addDialogAndTrayShots(std::vector<Shot>& list) {
  // Each sheet shot reaches the confirmation first and then grabs only the sheet.
  list.push_back({.name = "sheet-01-valid",
                  .tab = AppTab::contribution,
                  .size = kTall,
                  .setUp = [](Scene& s) { vk::apptest::reachConfirmation(s.fixture); },
                  .target = sheet});
  list.push_back({.name = "sheet-02-expired",
                  .tab = AppTab::contribution,
                  .size = kTall,
                  .setUp =
                      [](Scene& s) {
                        vk::apptest::reachConfirmation(s.fixture);
                        // Moves the clock on 601 seconds and rereads the status, so the sheet
                        // shows the request after time has passed.
                        s.fixture.clock().advance(601s);
                        s.fixture.readStatus();
                      },
                  .target = sheet});
  list.push_back({.name = "sheet-03-long-outside-texts",
                  .tab = AppTab::contribution,
                  .size = kTall,
                  .setUp =
                      [](Scene& s) {
                        // The preview expires an hour, 3600 seconds, after the fixture's
                        // wall-clock seconds.
                        const std::int64_t expires = vk::apptest::wallSeconds(s.fixture) + 3600;
                        // The callback gets the id, builds the helper's ready preview and
                        // overwrites binding, capabilities, platform and environment with texts
                        // holding the markup.
                        vk::apptest::reachConfirmation(s.fixture, [&](const std::string& id) {
                          Json p = vk::apptest::readyPreview(id, expires);
                          p["binding"] = kMarkup + " bnd_" + std::string(64, 'e');
                          p["capabilities"] = Json::array({"probe.v1", kMarkup, "relay.v1"});
                          p["platform"] = kMarkup;
                          p["env"] = "staging-eu-west-" + kMarkup;
                          return p;
                        });
                      },
                  .target = sheet});
  // The same sheet under en_US and then de_DE; render passes the locale into the fixture setup.
  // The prefix "sheet-05" picks both of these and also sheet-05-1280x720-panel.
  list.push_back({.name = "sheet-05-expiry-en-us",
                  .tab = AppTab::contribution,
                  .size = kTall,
                  .setUp = [](Scene& s) { vk::apptest::reachConfirmation(s.fixture); },
                  .target = sheet,
                  .locale = "en_US"});
  list.push_back({.name = "sheet-05-expiry-de-de",
                  .tab = AppTab::contribution,
                  .size = kTall,
                  .setUp = [](Scene& s) { vk::apptest::reachConfirmation(s.fixture); },
                  .target = sheet,
                  .locale = "de_DE"});
  list.push_back({.name = "sheet-04-dark",
                  .tab = AppTab::contribution,
                  .size = kTall,
                  .dark = true,
                  .setUp = [](Scene& s) { vk::apptest::reachConfirmation(s.fixture); },
                  .target = sheet});
  // On a laptop's screen (1280x720 or 1366x768 less a 32 px panel) the request scrolls above
  // the buttons.
  const auto onScreen = [](int available, bool expired, bool toTheEnd) {
    return [=](Scene& s) {
      vk::apptest::reachConfirmation(s.fixture);
      if (expired) {
        s.fixture.clock().advance(601s);
        s.fixture.readStatus();
      }
      vk::BindingConfirmationSheet* shown = s.window.bindingSheet();
      // Fits the sheet into the given height: 720 - 32 = 688 for the smaller laptop screen, 768 -
      // 32 = 736 for the larger.
      shown->fitInto(available);
      if (toTheEnd) {
        // Once the sheet is laid out at its new height.
        vk::apptest::waitFor([] { return false; }, 50ms);
        // Setting the bar to its maximum shows the end of the request above the buttons.
        QScrollBar* bar = shown->scrollArea()->verticalScrollBar();
        bar->setValue(bar->maximum());
      }
    };
  };
  // No size is set, so the window takes the default fit and only the sheet's height is
  // constrained.
  list.push_back({.name = "sheet-05-1280x720-panel",
                  .tab = AppTab::contribution,
                  .setUp = onScreen(720 - 32, false, false),
                  .target = sheet});
  list.push_back({.name = "sheet-06-1280x720-panel-dark-expired-end",
                  .tab = AppTab::contribution,
                  .dark = true,
                  .setUp = onScreen(720 - 32, true, true),
                  .target = sheet});
  list.push_back({.name = "sheet-07-1366x768-panel-14pt",
                  .tab = AppTab::contribution,
                  .fontPoints = 14,
                  .setUp = onScreen(768 - 32, false, false),
                  .target = sheet});
  list.push_back({.name = "sheet-08-1366x768-panel-14pt-dark-end",
                  .tab = AppTab::contribution,
                  .dark = true,
                  .fontPoints = 14,
                  .setUp = onScreen(768 - 32, false, true),
                  .target = sheet});
  // Tab has reached the owner check code.
  list.push_back({.name = "sheet-09-check-code-by-keyboard",
                  .tab = AppTab::contribution,
                  .setUp =
                      [](Scene& s) {
                        vk::apptest::reachConfirmation(s.fixture);
                        vk::BindingConfirmationSheet* shown = s.window.bindingSheet();
                        // Activating the sheet lets its focus change show as keyboard focus.
                        shown->activateWindow();
                        // Focus starts on the node id's copy button, with the Tab reason.
                        shown->nodeID()->copyButton()->setFocus(Qt::TabFocusReason);
                        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
                        // The Tab press goes straight to the focused widget and is handled
                        // synchronously, so focus has moved on by the time render grabs the sheet.
                        QApplication::sendEvent(shown->focusWidget(), &tab);
                      },
                  .target = sheet});
  list.push_back(
      {.name = "leave-01-leave-confirmation",
       .tab = AppTab::contribution,
       .size = kTall,
       .setUp =
           [](Scene& s) {
             // Leave needs an active contribution; the click brings up the confirmation, which is
             // then the picture.
             s.show(roleStatus(contributionBlock("ACTIVE"), boundOwner()));
             contribution(s).actionButton(Action::leave)->click();
           },
       .target = [](Scene& s) -> QWidget* { return contribution(s).leaveConfirmation(); }});
  list.push_back(
      {.name = "leave-02-dark-14pt",
       .tab = AppTab::contribution,
       .dark = true,
       .fontPoints = 14,
       .setUp =
           [](Scene& s) {
             s.show(roleStatus(contributionBlock("ACTIVE"), boundOwner()));
             contribution(s).actionButton(Action::leave)->click();
           },
       .target = [](Scene& s) -> QWidget* { return contribution(s).leaveConfirmation(); }});
  // The tray menu's lines beside the window's Overview.
  list.push_back({.name = "tray-02-running",
                  .tab = AppTab::overview,
                  .size = kTall,
                  .setUp = showing(roleStatus(contributionBlock("PAUSED"), boundOwner())),
                  .target = trayMenu});
  // The error text has a tab character inside it, so the tray menu's one-line entries must handle
  // it.
  Json outside = roleStatus(contributionBlock(kMarkup), ownerBlock(kMarkup));
  outside["state"] = "error";
  outside["error"] = kMarkup + "\tafter a tab";
  list.push_back({.name = "tray-03-outside-texts",
                  .tab = AppTab::overview,
                  .size = kTall,
                  .setUp = showing(outside),
                  .target = trayMenu});
}

}  // namespace

// Adds the four groups in this order, which becomes their render order after main's window shots.
void addBindingShots(std::vector<Shot>& list) {
  addOverviewShots(list);
  addContributionShots(list);
  addVelmoIDShots(list);
  addDialogAndTrayShots(list);
}

}  // namespace vkshots
