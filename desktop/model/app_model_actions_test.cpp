// The app model's actions against the fake daemon, which echoes the command lines it reads;
// the daemon's answers are status documents the test writes. Time-outs run on the fake
// monotonic clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "desktop/model/app_model.h"
#include "desktop/platform/pasteboard.h"
#include "desktop/testing/model_fixture.h"
#include "testsupport/fake_daemon/fake_daemon.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

using apptest::actionRecord;
using apptest::contributionBlock;
using apptest::kNodeID;
using apptest::ModelFixture;
using apptest::ownerBlock;
using apptest::readyPreview;
using Action = ContributionPanel::Action;
using std::chrono::milliseconds;
using std::chrono::seconds;
using ::testing::ElementsAre;

// Each test gets its own temporary folder and a model started against the fake daemon; tests press
// actions on the model, read back what the daemon was sent, and write status documents through
// answer() so that the model matches its pending commands against them.
class AppModelActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ModelFixture::Setup setup;
    setup.daemon = testsupport::kFakeDaemon;
    m_fixture = std::make_unique<ModelFixture>(m_dir.path(), setup);
    // The text given to bootstrap carries the path of the echo file, the same one received()
    // reads. An ASSERT failing in SetUp stops the test before its body runs, so no test body
    // starts on a model that did not boot.
    ASSERT_TRUE(m_fixture->bootstrap("echo " + echoFile() + "\n"));
  }

  AppModel& model() { return m_fixture->model(); }
  ModelFixture& fixture() { return *m_fixture; }
  // One path serves both the daemon's writing and the test's reading, so both must come from this
  // one helper.
  std::string echoFile() const { return m_dir.File("received"); }

  // The command lines the daemon has read so far, once there are `count` of them.
  std::vector<nlohmann::json> received(std::size_t count) {
    // Lines are collected inside the polled check and returned once at least `count` have arrived
    // or the 10 s wait ends. Callers therefore assert the size themselves, and a size equal to
    // `count` also shows that no later line had arrived yet.
    std::vector<nlohmann::json> lines;
    apptest::waitFor(
        [&] {
          // Each poll rereads the whole file, so clearing first keeps earlier polls from counting
          // a line twice.
          lines.clear();
          std::ifstream in(echoFile());
          for (std::string line; std::getline(in, line);) {
            // Parsing with exceptions turned off turns a line caught half-written into a discarded
            // value instead of throwing inside the poll.
            lines.push_back(nlohmann::json::parse(line, nullptr, false));
          }
          return lines.size() >= count;
        },
        seconds(10));
    return lines;
  }

  // The running node's document with the two role blocks.
  void answer(nlohmann::json contribution, nlohmann::json owner = ownerBlock("NOT_BOUND")) {
    // Both role blocks are replaced on every call, so a test that passes only a contribution block
    // also resets the owner block to NOT_BOUND with no preview or action.
    auto doc = apptest::runningStatus();
    doc["contribution"] = std::move(contribution);
    doc["owner"] = std::move(owner);
    // The tests check pending state straight after this call, so they rely on the document being
    // applied, and pending commands judged, before it returns.
    m_fixture->showStatus(doc);
  }

  testsupport::TempDir m_dir;
  std::unique_ptr<ModelFixture> m_fixture;
};

TEST_F(AppModelActionsTest, AJoinIsSentOnceAndEndsWithTheDaemonsAnswer) {
  answer(contributionBlock("NOT_JOINED"));
  model().contribute(Action::join);
  // contribute returns at once while m_pendingAction is set, so this second join and the leave
  // below send nothing and keep the first join's id.
  model().contribute(Action::join);  // pressed twice: the second waits for the first
  model().contribute(Action::leave);
  ASSERT_TRUE(model().pendingAction());
  EXPECT_EQ(model().contribution().busy, std::optional<std::string>("Joining…"));
  EXPECT_TRUE(model().contribution().actions.empty());

  const auto lines = received(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["probe"], "join");
  EXPECT_EQ(lines[0]["v"], "velmo-korvex/desktop-node-command@1");
  // The id in the sent line is the one the model waits for: answerPending ends the action only
  // when the contribution block's action carries this id.
  const std::string id = lines[0]["id"];
  EXPECT_EQ(id, model().pendingAction()->id);

  // Taken up, still running: pending. Another command's answer: pending.
  answer(contributionBlock("JOINING", "", actionRecord(id, "join", "running")));
  EXPECT_TRUE(model().pendingAction());
  answer(contributionBlock("JOINING", "", actionRecord("ffffffffffffffff", "join", "done")));
  EXPECT_TRUE(model().pendingAction());
  answer(contributionBlock("JOINED", "", actionRecord(id, "join", "done")));
  EXPECT_FALSE(model().pendingAction());
  EXPECT_FALSE(model().actionMessage());
  // Ending the action sends nothing more, so the daemon has still read exactly one line.
  EXPECT_EQ(received(1).size(), 1u);
}

// The limit test uses a strict comparison, waited > actionAnswer. At 60 s exactly the join still
// waits, and at 60.001 s it is dropped with the label's no-answer message. sentAt and now both
// come from monotonicNow, so moving the wall clock changes neither.
TEST_F(AppModelActionsTest, AnUnansweredCommandIsDroppedAfterSixtySecondsOfTheMonotonicClock) {
  answer(contributionBlock("JOINED"));
  model().contribute(Action::pause);
  ASSERT_TRUE(model().pendingAction());
  // Setting the wall clock back an hour neither stalls the limit nor fires it.
  fixture().clock().setWall(fixture().clock().now() - std::chrono::hours(1));
  fixture().clock().advance(seconds(60));
  answer(contributionBlock("JOINED"));
  EXPECT_TRUE(model().pendingAction()) << "at exactly 60 s it still waits";
  fixture().clock().advance(milliseconds(1));
  answer(contributionBlock("JOINED"));
  EXPECT_FALSE(model().pendingAction());
  EXPECT_EQ(model().actionMessage(),
            std::optional<std::string>("Pause: the node did not answer. Check the Activity log."));
  // The next press clears the message and sends again.
  model().contribute(Action::pause);
  EXPECT_FALSE(model().actionMessage());
  EXPECT_EQ(received(2).size(), 2u);
}

// The limit is judged when a read is applied, by the clock then: a read that started
// before the limit and is applied after it (a new document, decoded on the worker) drops the
// command.
TEST_F(AppModelActionsTest, ATimeOutIsJudgedWhenTheReadIsApplied) {
  answer(contributionBlock("JOINED"));
  model().contribute(Action::pause);
  ASSERT_TRUE(model().pendingAction());
  // At 59 s the command is still inside its 60 s limit when the read starts.
  fixture().clock().advance(seconds(59));
  auto later = apptest::runningStatus();
  later["updated_at"] = 1700000102;
  // The document is written to the status file and picked up by readStatus, not handed to the
  // model directly as answer() does.
  apptest::writeText(fixture().data() + "/node/v2/status.json", later.dump());
  model().readStatus();
  EXPECT_TRUE(model().pendingAction());
  // The clock moves to 61 s before the read is applied, so answerPending, which reads the clock
  // only when it runs, finds the limit passed.
  fixture().clock().advance(seconds(2));
  ASSERT_TRUE(fixture().awaitStatusRead());
  EXPECT_FALSE(model().pendingAction());
  EXPECT_EQ(model().actionMessage(),
            std::optional<std::string>("Pause: the node did not answer. Check the Activity log."));
}

TEST_F(AppModelActionsTest, ACommandNoDaemonTakesLeavesNothingPending) {
  // Once the daemon is stopped, send fails. contribute then records the not-running message and
  // leaves nothing pending, and reviewBinding does the same under its own label and returns false.
  model().supervisor().stopSync();
  model().contribute(Action::join);
  EXPECT_FALSE(model().pendingAction());
  EXPECT_EQ(model().actionMessage(),
            std::optional<std::string>(
                "Join Velmo Korvex: the node is not running right now. Try again in a moment."));
  EXPECT_FALSE(model().reviewBinding("a-binding-request"));
  EXPECT_EQ(model().ownerMessage(),
            std::optional<std::string>("Review binding request: the node is not running right "
                                       "now. Try again in a moment."));
  EXPECT_FALSE(model().pendingInspect());
}

// inspectLine refuses empty text, blank text and 3501 characters. It accepts 3500 characters with
// surrounding whitespace, so the length limit is judged on the trimmed request.
TEST_F(AppModelActionsTest, BindingRequestsAreCheckedBeforeTheyGoOut) {
  const std::string refused =
      "Paste the binding request from your binding page: one line, as the page shows it.";
  const struct {
    std::string request;
    bool sent;
  } cases[] = {
      {"", false},
      {" \n\t ", false},
      {std::string(3501, 'r'), false},
      {"  " + std::string(3500, 'r') + "\n", true},
  };
  for (const auto& c : cases) {
    // reviewBinding refuses while an inspect is pending; cancelBinding clears it, so each case is
    // judged on its own text and not blocked by an earlier case.
    model().cancelBinding();
    EXPECT_EQ(model().reviewBinding(c.request), c.sent) << c.request.size();
    EXPECT_EQ(model().pendingInspect().has_value(), c.sent);
    // A refusal sets the one-line message; a send resets ownerMessage, so it must be empty exactly
    // when the request went out.
    EXPECT_EQ(model().ownerMessage(), c.sent ? std::nullopt : std::optional(refused));
  }
  const auto lines = received(1);
  ASSERT_EQ(lines.size(), 1u);
  // The inspect line carries the trimmed request, while PendingInspect keeps the text exactly as
  // given.
  EXPECT_EQ(lines[0]["inspect"], std::string(3500, 'r'));
  // The request as given is kept for the confirmation, untrimmed.
  EXPECT_EQ(model().pendingInspect()->statement, "  " + std::string(3500, 'r') + "\n");
}

// What a paste says for each answer of the clipboard; only a whole request goes out.
TEST_F(AppModelActionsTest, APasteReviewsOnlyAWholeRequestTheClipboardHandedOver) {
  using Outcome = ClipboardText::Outcome;
  const std::string none =
      "The clipboard holds no binding request. Choose Copy binding request on your binding "
      "page, then Paste binding request here.";
  const std::string silent =
      "The clipboard did not answer. Choose Copy binding request on your binding page again, "
      "then Paste binding request here.";
  const std::string request = "velmo-binding-request-line";
  const struct {
    ClipboardText read;
    std::optional<std::string> message;
  } cases[] = {
      {{Outcome::none, ""}, none},
      {{Outcome::text, " \n\t "}, none},
      {{Outcome::text, std::string(3501, 'r')}, none},
      // What an owner sent before it stopped answering is never taken for a request.
      {{Outcome::noAnswer, request}, silent},
      {{Outcome::noAnswer, ""}, silent},
      {{Outcome::text, " " + request + "\r\n"}, std::nullopt},
  };
  // Each case uses a new pasteboard held back from answering, so the model is seen mid-read with
  // m_readingPasteboard set.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.read.text.substr(0, 40));
    MemoryPasteboard pasteboard;
    pasteboard.hold();
    model().pasteBindingRequest(pasteboard);
    EXPECT_TRUE(model().readingPasteboard());
    // Pressed again while the clipboard has not answered: no second read.
    model().pasteBindingRequest(pasteboard);
    EXPECT_EQ(pasteboard.reads(), 1);
    EXPECT_FALSE(model().pendingInspect());
    pasteboard.answer(c.read);
    // The answer may reach the model later, so the test polls until takePastedText has cleared the
    // reading flag.
    ASSERT_TRUE(apptest::waitFor([&] { return !model().readingPasteboard(); }, seconds(5)));
    EXPECT_EQ(model().ownerMessage(), c.message);
    // Only the last case sends. Earlier cases leave no inspect pending, so reviewBinding is not
    // blocked when the whole request arrives.
    EXPECT_EQ(model().pendingInspect().has_value(), !c.message.has_value());
  }
  // The first line the daemon read is the last case's: nothing went out before it.
  const auto lines = received(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["inspect"], request);
  EXPECT_EQ(model().pendingInspect()->statement, " " + request + "\r\n");
}

// A model that has gone by the time the clipboard answers is not touched.
TEST(AppModelPaste, AnAnswerAfterTheModelHasGoneIsDropped) {
  testsupport::TempDir dir;
  MemoryPasteboard pasteboard;
  pasteboard.hold();
  {
    ModelFixture fixture(dir.path(), ModelFixture::Setup{});
    fixture.model().pasteBindingRequest(pasteboard);
  }
  pasteboard.answer({ClipboardText::Outcome::text, "velmo-binding-request-line"});
  // Delivered to no one (the address sanitizer sees any touch of the model that went).
  EXPECT_TRUE(apptest::waitFor([&] { return !pasteboard.waiting(); }, seconds(5)));
}

TEST_F(AppModelActionsTest, ACheckedRequestOpensTheConfirmationAndOnlyConfirmSigns) {
  const std::int64_t expires = 1800000600;
  answer(contributionBlock("REQUIRES_ACTION", "OWNER_BINDING_REQUIRED"));
  MemoryPasteboard pasteboard;
  pasteboard.setText("velmo-binding-request-line");
  model().pasteBindingRequest(pasteboard);
  // The paste reaches reviewBinding asynchronously, so the test waits for the inspect before
  // reading its id.
  ASSERT_TRUE(apptest::waitFor([&] { return model().pendingInspect().has_value(); }, seconds(5)));
  const std::string inspectID = received(1)[0]["id"];

  // The daemon's preview of this request: the sheet opens, nothing is signed yet.
  answer(contributionBlock("REQUIRES_ACTION", "OWNER_BINDING_REQUIRED"),
         ownerBlock("NOT_BOUND", readyPreview(inspectID, expires)));
  EXPECT_FALSE(model().pendingInspect());
  ASSERT_TRUE(model().confirmation());
  EXPECT_EQ(model().confirmation()->code, "B1A0-26EF");
  EXPECT_EQ(model().confirmation()->statement, "velmo-binding-request-line");
  EXPECT_EQ(received(1).size(), 1u);

  // At the second of expiry it is refused; one second earlier it is sent.
  const auto at = [](std::int64_t s) {
    return std::chrono::system_clock::time_point(seconds(s)) + milliseconds(999);
  };
  // confirmBinding moves the confirmation out and resets it on every path past its guard, so a
  // copy is kept to compare with the sent line.
  const BindConfirmation shown = *model().confirmation();
  model().confirmBinding(at(expires));
  EXPECT_FALSE(model().confirmation());
  EXPECT_FALSE(model().pendingBind());
  EXPECT_EQ(model().ownerMessage(),
            std::optional<std::string>("That binding request expired. Nothing was signed. "
                                       "Request a new one on your binding page."));
  EXPECT_EQ(received(1).size(), 1u);

  // The inspect was already ended by the first preview, so answerPending has nothing to match and
  // no new confirmation appears.
  answer(contributionBlock("REQUIRES_ACTION", "OWNER_BINDING_REQUIRED"),
         ownerBlock("NOT_BOUND", readyPreview(inspectID, expires)));
  ASSERT_FALSE(model().confirmation()) << "a preview answers its inspect once";
  ASSERT_TRUE(model().reviewBinding("velmo-binding-request-line"));
  const std::string secondInspect = received(2)[1]["id"];
  answer(contributionBlock("REQUIRES_ACTION", "OWNER_BINDING_REQUIRED"),
         ownerBlock("NOT_BOUND", readyPreview(secondInspect, expires)));
  ASSERT_TRUE(model().confirmation());
  model().confirmBinding(at(expires - 1));
  ASSERT_TRUE(model().pendingBind());
  EXPECT_EQ(model().owner().busy, std::optional<std::string>("Binding…"));
  const auto lines = received(3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2]["bind"], shown.statement);
  EXPECT_EQ(lines[2]["confirm"], "B1A0-26EF");
  // While the bind waits, no new review goes out.
  EXPECT_FALSE(model().reviewBinding("another-request"));

  // An action with the bind's id in a state other than "running" ends the pending bind.
  answer(contributionBlock("JOINING"),
         ownerBlock("BOUND", nullptr, actionRecord(lines[2]["id"], "bind", "done")));
  EXPECT_FALSE(model().pendingBind());
}

TEST_F(AppModelActionsTest, APreviewForAnotherNodeIsRefusedAndNothingIsSent) {
  ASSERT_TRUE(model().reviewBinding("request"));
  const std::string id = received(1)[0]["id"];
  // A node value other than this model's nodeID makes BindConfirmation::from return a Refusal,
  // whose message is shown. The inspect ends either way.
  auto preview = readyPreview(id, 1800000600);
  preview["node"] = "0x" + std::string(64, 'c');
  answer(contributionBlock("NOT_JOINED"), ownerBlock("NOT_BOUND", preview));
  EXPECT_FALSE(model().confirmation());
  EXPECT_FALSE(model().pendingInspect());
  EXPECT_EQ(model().ownerMessage(),
            std::optional<std::string>("That binding request is not for this computer. Nothing "
                                       "was signed."));
}

TEST_F(AppModelActionsTest, InspectAndBindTimeOutOnTheirOwnLimits) {
  ASSERT_TRUE(model().reviewBinding("request"));
  // The inspect limit is 30 s, judged with a strict comparison like the action limit: 30 s still
  // waits, and 30.001 s ends it with its own message.
  fixture().clock().advance(seconds(30));
  answer(contributionBlock("NOT_JOINED"));
  EXPECT_TRUE(model().pendingInspect());
  fixture().clock().advance(milliseconds(1));
  answer(contributionBlock("NOT_JOINED"));
  EXPECT_FALSE(model().pendingInspect());
  EXPECT_EQ(model().ownerMessage(),
            std::optional<std::string>(
                "Review binding request: the node did not answer. Nothing was signed."));

  ASSERT_TRUE(model().reviewBinding("request"));
  const std::string id = received(2)[1]["id"];
  answer(contributionBlock("NOT_JOINED"), ownerBlock("NOT_BOUND", readyPreview(id, 1800000600)));
  // 1800000000 is before the preview's expiry of 1800000600, so the bind is sent.
  model().confirmBinding(std::chrono::system_clock::time_point(seconds(1800000000)));
  ASSERT_TRUE(model().pendingBind());
  // The bind waits longer, 120 s, and times out with the shared no-answer text under the "Confirm
  // binding" label.
  fixture().clock().advance(seconds(120));
  answer(contributionBlock("NOT_JOINED"));
  EXPECT_TRUE(model().pendingBind());
  fixture().clock().advance(milliseconds(1));
  answer(contributionBlock("NOT_JOINED"));
  EXPECT_FALSE(model().pendingBind());
  EXPECT_EQ(model().ownerMessage(),
            std::optional<std::string>("Confirm binding: the node did not answer. Check the "
                                       "Activity log."));
}

TEST_F(AppModelActionsTest, CancelForgetsTheRequestAndSendsNothing) {
  ASSERT_TRUE(model().reviewBinding("request"));
  const std::string id = received(1)[0]["id"];
  answer(contributionBlock("NOT_JOINED"), ownerBlock("NOT_BOUND", readyPreview(id, 1800000600)));
  ASSERT_TRUE(model().confirmation());
  // cancelBinding empties m_confirmation, so the confirm press below returns at its guard without
  // sending.
  model().cancelBinding();
  EXPECT_FALSE(model().confirmation());
  model().confirmBinding(std::chrono::system_clock::time_point(seconds(1800000000)));
  EXPECT_FALSE(model().pendingBind());
  EXPECT_EQ(received(1).size(), 1u);
}

TEST_F(AppModelActionsTest, RestartSaysSoUntilTheDaemonRunsAgain) {
  const std::int32_t first = model().supervisor().state().pid;
  // restartNode shows its busy text at once; the callback passed to restartNow clears it when the
  // supervisor has restarted.
  model().restartNode();
  EXPECT_EQ(model().busy(), std::optional<std::string>("Restarting the node…"));
  ASSERT_TRUE(apptest::waitFor([&] { return !model().busy(); }, seconds(10)));
  EXPECT_TRUE(model().supervisor().state().isRunning());
  // A different pid shows the daemon was started again, not merely left running.
  EXPECT_NE(model().supervisor().state().pid, first);
}

TEST_F(AppModelActionsTest, BindingAndManagePagesOpenInTheBrowser) {
  answer(contributionBlock("NOT_JOINED"));
  model().openBindingPage();
  model().openManagePage();
  // The requests are recorded in the order pressed: the owner panel's link first, then manageURL.
  EXPECT_THAT(fixture().workspace().requests(),
              ElementsAre(FakeWorkspace::Request{FakeWorkspace::Request::Kind::url,
                                                 "https://127.0.0.1:8446/bind?node=" +
                                                     std::string(kNodeID)},
                          FakeWorkspace::Request{FakeWorkspace::Request::Kind::url,
                                                 "https://127.0.0.1:8446/nodes/"}));
}

// Every open goes through openAnswer, which clears the last failure at each call; a failed open
// then sets it, with the target and the address it tried.
TEST_F(AppModelActionsTest, WhatTheDesktopCannotOpenIsReportedWithItsAddress) {
  answer(contributionBlock("NOT_JOINED"));
  const std::string bindLink = "https://127.0.0.1:8446/bind?node=" + std::string(kNodeID);
  struct Case {
    const char* name;
    void (AppModel::*open)();
    OpenFailure expected;
  } const cases[] = {
      {"binding page", &AppModel::openBindingPage, {OpenFailure::Target::bindingPage, bindLink}},
      {"manage page",
       &AppModel::openManagePage,
       {OpenFailure::Target::managePage, "https://127.0.0.1:8446/nodes/"}},
      {"log",
       &AppModel::openLog,
       {OpenFailure::Target::log, fixture().data() + "/node/v2/node.log"}},
      {"folder",
       &AppModel::revealNodeFolder,
       {OpenFailure::Target::nodeFolder, fixture().data() + "/node/v2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fixture().workspace().setMode(FakeWorkspace::Mode::fails);
    (model().*c.open)();
    EXPECT_EQ(model().openFailure(), std::optional(c.expected));
    // Opened the next time: the failure goes.
    fixture().workspace().setMode(FakeWorkspace::Mode::opens);
    (model().*c.open)();
    // A successful open records nothing, and the failure was already cleared when the open began.
    EXPECT_EQ(model().openFailure(), std::nullopt);
  }
}

TEST_F(AppModelActionsTest, OnlyTheLatestOpenSaysItFailed) {
  FakeWorkspace& workspace = fixture().workspace();
  // In waits mode the workspace holds each answer until the test gives it, so the two opens are
  // answered out of order of completion.
  workspace.setMode(FakeWorkspace::Mode::waits);
  model().openLog();
  model().revealNodeFolder();
  int changes = 0;
  QObject counting;  // goes before `changes` does
  QObject::connect(&model(), &AppModel::changed, &counting, [&] { ++changes; });
  // The log's callback carries serial 1, but m_openSerial is 2 after the folder's open, so the
  // answer is ignored without a publish.
  workspace.answer(0, false);
  EXPECT_EQ(model().openFailure(), std::nullopt) << "the log's answer came after the folder's ask";
  workspace.answer(1, false);
  EXPECT_EQ(model().openFailure(), std::optional(OpenFailure{OpenFailure::Target::nodeFolder,
                                                             fixture().data() + "/node/v2"}));
  // Only the folder's failure published after the connection was made; the opens' own publish
  // calls came before it.
  EXPECT_EQ(changes, 1);
}

TEST_F(AppModelActionsTest, TheLegacyCardStaysDismissed) {
  EXPECT_FALSE(model().legacyCard()) << "no earlier install was found";
  // dismissLegacyCard sets the flag and writes it to the defaults store; both are checked.
  model().dismissLegacyCard();
  EXPECT_TRUE(model().legacyDismissed());
  EXPECT_EQ(fixture().defaults().boolValue("legacyCardDismissed"), std::optional<bool>(true));
}

}  // namespace
}  // namespace vk
