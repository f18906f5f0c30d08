// The status reads and their decode on the worker: a decode held open by the test shows what
// the main thread does meanwhile, and the order and count of what comes back.
#include "desktop/model/status_file_reader.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "desktop/testing/held_gate.h"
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
    m_gate.pass();
    return NodeStatus::decode(bytes);
  }
  bool awaitEntered(int count) { return m_gate.awaitEntered(count, testsupport::kBlockLimit); }
  void release() { m_gate.open(); }
  int entered() { return m_gate.entered(); }

 private:
  HeldGate m_gate;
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
  StatusFileReaderTest() : m_reader(makeReader()) {}
  std::unique_ptr<StatusFileReader> makeReader(StatusFileReader::Seams seams = {}) {
    return std::make_unique<StatusFileReader>(
        path(), 1 << 20, [this](std::string_view bytes) { return m_decode(bytes); },
        [this](StatusFileReader::Read read) {
          m_applied.push_back(
              {read.fresh, read.status ? std::optional(read.status->updatedAt) : std::nullopt});
        },
        std::move(seams));
  }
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

// Reads asked for while one decodes make one read that follows it, reading the file as it is
// then. The same bytes again are not decoded again.
TEST_F(StatusFileReaderTest, ReadsFollowEachOtherInOrder) {
  write(1);
  m_reader->read();
  ASSERT_TRUE(m_decode.awaitEntered(1));
  write(2);
  m_reader->read();
  m_reader->read();  // the same one that follows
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

// A file system that lags (a network home whose server is slow) holds the worker alone: the
// read returns at once, the event loop turns, and however many reads are asked meanwhile one
// follows the held one when it ends.
TEST_F(StatusFileReaderTest, AReadTheFileSystemHoldsHoldsOnlyTheWorker) {
  m_decode.release();
  auto disk = std::make_shared<HeldGate>();
  StatusFileReader::Seams seams;
  seams.readFile = [disk](const std::string& path, std::size_t cap) {
    disk->pass();
    return readFileCapped(path, cap);
  };
  m_reader = makeReader(seams);
  write(1);
  {
    testsupport::Watchdog dog([&] { disk->open(); });
    m_reader->read();
    ASSERT_FALSE(dog.Fired()) << "the read waited for the file system";
  }
  ASSERT_TRUE(disk->awaitEntered(1));
  bool turned = false;
  QTimer::singleShot(0, [&] { turned = true; });
  ASSERT_TRUE(apptest::waitFor([&] { return turned; }, testsupport::kBlockLimit));
  for (int i = 0; i < 5; ++i) m_reader->read();
  apptest::waitFor([] { return false; }, 50ms);
  EXPECT_TRUE(m_reader->busy());
  EXPECT_TRUE(m_applied.empty());
  EXPECT_EQ(disk->entered(), 1) << "one read at a time";
  disk->open();
  ASSERT_TRUE(awaitIdle());
  EXPECT_EQ(m_applied, (std::vector<Applied>{{true, 1}, {false, std::nullopt}}));
  EXPECT_EQ(disk->entered(), 2);
}

// The end of the reader waits for a read the file system holds only up to its limit; the
// read, let go, applies nothing when it returns.
TEST_F(StatusFileReaderTest, ItsEndWaitsForAHeldReadOnlyUpToItsLimit) {
  auto disk = std::make_shared<HeldGate>();
  StatusFileReader::Seams seams;
  seams.readFile = [disk](const std::string& path, std::size_t cap) {
    disk->pass();
    return readFileCapped(path, cap);
  };
  seams.quitLimit = 100ms;
  m_reader = makeReader(seams);
  write(1);
  m_reader->read();
  ASSERT_TRUE(disk->awaitEntered(1));
  m_reader->stop();
  {
    testsupport::Watchdog dog([&] { disk->open(); });
    m_reader.reset();
    EXPECT_FALSE(dog.Fired()) << "the end waited for the file system";
  }
  disk->open();
  apptest::waitFor([] { return false; }, 50ms);
  EXPECT_TRUE(m_applied.empty());
}

// The timer's reads: with the kernel's word that the file has not changed, the last document
// is applied again at once and the file is not read; a change, a failed read before or no
// word (no watch yet) make a read.
TEST_F(StatusFileReaderTest, AnUnchangedFileIsTheLastDocumentAgainUnread) {
  m_decode.release();
  auto reads = std::make_shared<std::atomic<int>>(0);
  auto watch = std::make_shared<FolderWatch>();
  StatusFileReader::Seams seams;
  seams.readFile = [reads](const std::string& path, std::size_t cap) {
    ++*reads;
    return readFileCapped(path, cap);
  };
  seams.watch = watch;
  m_reader = makeReader(seams);
  write(1);
  m_reader->readIfChanged(watch->look().mayHaveChanged("status.json"));
  ASSERT_TRUE(awaitIdle());
  EXPECT_TRUE(watch->watching()) << "the read set the watch up first";

  m_reader->readIfChanged(watch->look().mayHaveChanged("status.json"));
  EXPECT_FALSE(m_reader->busy()) << "applied at once";
  write(2);
  m_reader->readIfChanged(watch->look().mayHaveChanged("status.json"));
  ASSERT_TRUE(awaitIdle());
  std::filesystem::remove(path());
  m_reader->read();
  ASSERT_TRUE(awaitIdle());
  m_reader->readIfChanged(false);
  ASSERT_TRUE(awaitIdle());
  EXPECT_EQ(m_applied, (std::vector<Applied>{{true, 1},
                                             {false, std::nullopt},
                                             {true, 2},
                                             {true, std::nullopt},
                                             {true, std::nullopt}}));
  EXPECT_EQ(*reads, 4);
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
