// The clipboard read on a real X server (an Xvfb of the test's own) against owners that
// answer, stay silent or stall partway (testsupport/clipboard_owner.py).
#include "desktop/platform/x11_clipboard.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "testsupport/child_process.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

using Outcome = ClipboardText::Outcome;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr const char* kXvfb = "/usr/bin/Xvfb";
const std::string kOwner = std::string(VK_SOURCE_DIR) + "/testsupport/clipboard_owner.py";

class X11ClipboardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (::access(kXvfb, X_OK) != 0) return;
    testsupport::ChildOptions options;
    options.program = kXvfb;
    options.args = {"-displayfd", "1", "-screen", "0", "320x240x24", "-nolisten", "tcp"};
    options.stderr_mode = testsupport::StreamMode::kNull;
    auto started = testsupport::ChildProcess::Start(options);
    if (!started.ok()) return;
    s_server = std::move(*started).release();
    if (!s_server->WaitForText(testsupport::Stream::kStdout, "\n", milliseconds(10000))) return;
    const std::string number = s_server->Output(testsupport::Stream::kStdout);
    s_display = ":" + number.substr(0, number.find('\n'));
  }
  static void TearDownTestSuite() {
    delete s_server;
    s_server = nullptr;
  }

  void SetUp() override {
    if (s_display.empty()) GTEST_SKIP() << "no Xvfb here (Debian package xvfb)";
  }

  // An owner of CLIPBOARD for the rest of the test, once it has taken the selection.
  void own(const std::string& mode, const std::string& text = "", int incrAbove = 1 << 20) {
    testsupport::ChildOptions options;
    options.program = "/usr/bin/python3";
    options.args = {
        kOwner, "--display", s_display, "--mode", mode, "--incr-above", std::to_string(incrAbove)};
    if (!text.empty()) {
      const std::string file = m_dir.File("text");
      ASSERT_TRUE(testsupport::WriteFile(file, text));
      options.args.insert(options.args.end(), {"--text-file", file});
    }
    auto started = testsupport::ChildProcess::Start(options);
    ASSERT_TRUE(started.ok());
    m_owner = std::move(*started);
    ASSERT_TRUE(m_owner->WaitForText(testsupport::Stream::kStdout, "ready", milliseconds(30000)))
        << m_owner->Output(testsupport::Stream::kStderr);
  }

  // Whether CLIPBOARD has no owner within `limit`: an owner's end reaches the X server a moment
  // after its process has gone, and a read in between asks a window that never answers.
  static bool clipboardFreeWithin(milliseconds limit) {
    xcb_connection_t* c = xcb_connect(s_display.c_str(), nullptr);
    bool free = false;
    if (xcb_connection_has_error(c) == 0) {
      xcb_intern_atom_reply_t* atom =
          xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 9, "CLIPBOARD"), nullptr);
      const auto deadline = steady_clock::now() + limit;
      while (atom != nullptr && !free && steady_clock::now() < deadline) {
        xcb_get_selection_owner_reply_t* owner =
            xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
        free = owner != nullptr && owner->owner == XCB_NONE;
        std::free(owner);
        if (!free) std::this_thread::sleep_for(milliseconds(10));
      }
      std::free(atom);
    }
    xcb_disconnect(c);
    return free;
  }

  static inline testsupport::ChildProcess* s_server = nullptr;
  static inline std::string s_display;
  testsupport::TempDir m_dir;
  std::unique_ptr<testsupport::ChildProcess> m_owner;
};

TEST_F(X11ClipboardTest, TakesTheWholeTextOfAnOwnerThatAnswers) {
  const std::string request = "velmo-binding-request-line " + std::string(40, 'r');
  const std::string long_text(10000, 'q');
  const std::string huge(100 * 1024, 'h');
  const struct {
    const char* what;
    std::string text;
    int incrAbove;
    ClipboardText expected;
  } cases[] = {
      {"a request in one piece", request, 1 << 20, {Outcome::text, request}},
      {"text outside ASCII", "Velmo · Korvex — …", 1 << 20, {Outcome::text, "Velmo · Korvex — …"}},
      {"a text in INCR chunks", long_text, 1000, {Outcome::text, long_text}},
      {"more than the cap in one piece", huge, 1 << 30, {Outcome::none, ""}},
      {"more than the cap in INCR chunks", huge, 4096, {Outcome::none, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    own("good", c.text, c.incrAbove);
    EXPECT_EQ(readX11Clipboard(s_display, {}), c.expected);
  }
}

TEST_F(X11ClipboardTest, NoOwnerIsNoText) {
  // The last owner of the suite has gone with its connection; none has taken it since.
  own("good");
  m_owner.reset();
  ASSERT_TRUE(clipboardFreeWithin(milliseconds(10000)));
  EXPECT_EQ(readX11Clipboard(s_display, {}), (ClipboardText{Outcome::none, ""}));
}

// An owner that never answers, and one that stops after the first chunk of an INCR
// transfer (which here holds the whole text but never its end): no answer, and nothing of
// what came, once the patience has passed.
TEST_F(X11ClipboardTest, AnOwnerThatStopsAnsweringIsNoAnswerAtTheDeadline) {
  for (const char* mode : {"silent", "stall"}) {
    SCOPED_TRACE(mode);
    own(mode, "velmo-binding-request-line");
    const auto start = steady_clock::now();
    EXPECT_EQ(readX11Clipboard(s_display, {milliseconds(300), 64 * 1024}),
              (ClipboardText{Outcome::noAnswer, ""}));
    const auto took = steady_clock::now() - start;
    EXPECT_GE(took, milliseconds(300));
    EXPECT_LT(took, milliseconds(2000));
  }
}

TEST_F(X11ClipboardTest, ACancelEndsAWaitAtOnce) {
  own("silent");
  const int cancel = ::eventfd(0, EFD_CLOEXEC);
  ASSERT_GE(cancel, 0);
  std::jthread canceller([cancel] {
    std::this_thread::sleep_for(milliseconds(100));
    const std::uint64_t one = 1;
    EXPECT_EQ(::write(cancel, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  });
  const auto start = steady_clock::now();
  EXPECT_EQ(readX11Clipboard(s_display, {std::chrono::seconds(60), 64 * 1024}, cancel).outcome,
            Outcome::noAnswer);
  EXPECT_LT(steady_clock::now() - start, milliseconds(5000));
  canceller.join();
  ::close(cancel);
}

TEST_F(X11ClipboardTest, ADisplayThatCannotBeReachedIsNoAnswer) {
  EXPECT_EQ(readX11Clipboard(m_dir.File("no-such-display"), {}).outcome, Outcome::noAnswer);
}

}  // namespace
}  // namespace vk
