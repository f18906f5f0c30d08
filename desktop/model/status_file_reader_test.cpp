// The status reads and their decode on the worker: a decode held open by the test shows what
// the main thread does meanwhile, and the order and count of what comes back.
#include "desktop/model/status_file_reader.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/testing/model_fixture.h"
#include "testsupport/special_files.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

using namespace std::chrono_literals;

// A decode that waits, on the worker, until the test lets it go.
class HeldDecode {
 public:
  std::optional<NodeStatus> operator()(std::string_view bytes) {
    std::unique_lock lock(m_mutex);
    ++m_entered;
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_released; });
    return NodeStatus::decode(bytes);
  }
  // Once `count` decodes have begun; false when they did not within the limit.
  bool awaitEntered(int count) {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, testsupport::kBlockLimit, [&] { return m_entered >= count; });
  }
  void release() {
    std::lock_guard lock(m_mutex);
    m_released = true;
    m_changed.notify_all();
  }
  int entered() {
    std::lock_guard lock(m_mutex);
    return m_entered;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_entered = 0;
  bool m_released = false;
};

// The documents' `updated_at` tells them apart.
std::string document(std::int64_t updatedAt) {
  auto doc = apptest::runningStatus();
  doc["updated_at"] = updatedAt;
  return doc.dump();
}

// What one applied read showed.
struct Applied {
  bool fresh;
  std::optional<std::int64_t> updatedAt;
  friend bool operator==(const Applied&, const Applied&) = default;
};
void PrintTo(const Applied& a, std::ostream* os) {
  *os << (a.fresh ? "fresh " : "same ") << (a.updatedAt ? std::to_string(*a.updatedAt) : "none");
}

class StatusFileReaderTest : public ::testing::Test {
 protected:
  StatusFileReaderTest()
      : m_reader(std::make_unique<StatusFileReader>(
            path(), 1 << 20, [this](std::string_view bytes) { return m_decode(bytes); },
            [this](StatusFileReader::Read read) {
              m_applied.push_back(
                  {read.fresh, read.status ? std::optional(read.status->updatedAt) : std::nullopt});
            })) {}
  ~StatusFileReaderTest() override {
    // A regression that waits on the decode must fail, not hang.
    m_decode.release();
  }

  std::string path() const { return m_dir.File("status.json"); }
  void write(std::int64_t updatedAt) { apptest::writeText(path(), document(updatedAt)); }
  bool awaitIdle() {
    return apptest::waitFor([&] { return !m_reader->busy(); }, testsupport::kBlockLimit);
  }

  testsupport::TempDir m_dir;
  HeldDecode m_decode;
  std::vector<Applied> m_applied;
  std::unique_ptr<StatusFileReader> m_reader;
};

// The main thread's event loop turns while a read decodes: the decode ends only when a call
// queued on the main thread after the read began lets it.
TEST_F(StatusFileReaderTest, TheMainThreadTurnsWhileAReadDecodes) {
  write(1);
  bool turned = false;
  {
    testsupport::Watchdog dog([&] { m_decode.release(); });
    m_reader->read();
    ASSERT_FALSE(dog.Fired()) << "the read decoded on this thread";
  }
  EXPECT_TRUE(m_reader->busy());
  QTimer::singleShot(0, [&] {
    turned = true;
    EXPECT_TRUE(m_applied.empty());
    m_decode.release();
  });
  ASSERT_TRUE(awaitIdle());
  EXPECT_TRUE(turned);
  EXPECT_EQ(m_applied, (std::vector<Applied>{{true, 1}}));
}

// Reads asked for while one decodes follow it, each reading the file as it is then; a later
// read replaces one still waiting. The same bytes again are not decoded again.
TEST_F(StatusFileReaderTest, ReadsFollowEachOtherInOrder) {
  write(1);
  m_reader->read();
  ASSERT_TRUE(m_decode.awaitEntered(1));
  write(2);
  m_reader->read();
  m_reader->read();  // replaces the one waiting
  m_decode.release();
  ASSERT_TRUE(awaitIdle());
  // Asked for after every result came back: a read each, none decoded for the same bytes.
  m_reader->read();
  ASSERT_TRUE(awaitIdle());
  std::filesystem::remove(path());
  m_reader->read();
  ASSERT_TRUE(awaitIdle());
  write(2);
  m_reader->read();
  ASSERT_TRUE(awaitIdle());
  EXPECT_EQ(m_applied,
            (std::vector<Applied>{
                {true, 1}, {true, 2}, {false, std::nullopt}, {true, std::nullopt}, {true, 2}}));
  EXPECT_EQ(m_decode.entered(), 3);
}

// A document only the worker can decode; the same bytes again and a missing file are known on
// the spot and applied before the read returns, with nothing outstanding before them.
TEST_F(StatusFileReaderTest, OnlyNewBytesGoToTheWorker) {
  m_decode.release();
  write(1);
  m_reader->read();
  ASSERT_TRUE(awaitIdle());
  m_reader->read();
  EXPECT_FALSE(m_reader->busy());
  EXPECT_EQ(m_applied, (std::vector<Applied>{{true, 1}, {false, std::nullopt}}));
  std::filesystem::remove(path());
  m_reader->read();
  EXPECT_FALSE(m_reader->busy());
  EXPECT_EQ(m_applied.back(), (Applied{true, std::nullopt}));
  EXPECT_EQ(m_decode.entered(), 1);
}

// The same bytes read while their decode runs come after its result, and are not decoded.
TEST_F(StatusFileReaderTest, TheSameBytesBehindTheirDecodeFollowIt) {
  write(1);
  m_reader->read();
  ASSERT_TRUE(m_decode.awaitEntered(1));
  m_reader->read();
  EXPECT_TRUE(m_applied.empty());
  m_decode.release();
  ASSERT_TRUE(awaitIdle());
  EXPECT_EQ(m_applied, (std::vector<Applied>{{true, 1}, {false, std::nullopt}}));
  EXPECT_EQ(m_decode.entered(), 1);
}

// A quit while a read decodes returns at once (while the decode is still held), drops the
// read waiting behind it and applies neither; the reader then goes with the read ended.
TEST_F(StatusFileReaderTest, AStopDuringAReadAppliesNothingAndDoesNotWait) {
  write(1);
  m_reader->read();
  ASSERT_TRUE(m_decode.awaitEntered(1));
  m_reader->read();
  {
    testsupport::Watchdog dog([&] { m_decode.release(); });
    m_reader->stop();
    EXPECT_FALSE(dog.Fired()) << "the stop waited for the read";
  }
  m_reader->read();  // after the quit: nothing
  m_decode.release();
  ASSERT_TRUE(awaitIdle());
  EXPECT_TRUE(m_applied.empty());
  EXPECT_EQ(m_decode.entered(), 1);
}

// Going away with a read under way and one waiting joins the worker; nothing is applied.
TEST_F(StatusFileReaderTest, GoingAwayDuringAReadJoinsTheWorker) {
  write(1);
  m_reader->read();
  ASSERT_TRUE(m_decode.awaitEntered(1));
  m_reader->read();
  m_decode.release();
  m_reader.reset();
  QCoreApplication::processEvents();
  EXPECT_TRUE(m_applied.empty());
}

}  // namespace
}  // namespace vk
