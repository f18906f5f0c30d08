/*
 * Checks that an entry names a copy only when its bytes form a valid entry for a process running
 * with that start time, in a regular file of this user. It also checks that a written entry reads
 * back as the same copy, with mode 0600. Each test gets a fresh temporary folder and fills its own
 * fake process table, so the test alone decides which pids run.
 */
#include "desktop/platform/instance_entry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "desktop/platform/process_table.h"
#include "desktop/testing/instance_test_support.h"
#include "testsupport/temp_dir.h"

namespace vk {
namespace {

class InstanceEntryTest : public ::testing::Test {
 protected:
  testsupport::TempDir m_dir;
  FakeProcessTable m_table;
};

TEST_F(InstanceEntryTest, OnlyAnEntryOfARunningProcessNamesACopy) {
  // 2001 has run since 70, so an entry giving it start 69 names an earlier holder of the pid. 2002
  // has ended but is not yet reaped, which counts as not running. 2003 runs since 90.
  m_table.add(process(2001, 70));
  m_table.add(process(2002, 80, /*zombie=*/true));
  m_table.add(process(2003, 90));
  const std::string entry = m_dir.File("org.velmo.korvex.preview.json");
  const struct {
    const char* what;
    std::string bytes;
    std::optional<Instance> owner;
  } cases[] = {
      {"a running copy", entryText(2003, 90, "/a"), Instance{2003, 90, "/a"}},
      {"without a start time the copy counts", R"({"pid": 2003, "root": "/a"})",
       Instance{2003, std::nullopt, "/a"}},
      {"the process has gone", entryText(2000, 60, "/a"), std::nullopt},
      {"the pid belongs to a later process", entryText(2001, 69, "/a"), std::nullopt},
      {"the process has ended and waits for its parent", entryText(2002, 80, "/a"), std::nullopt},
      {"larger than any entry",
       nlohmann::json{{"pid", 2003}, {"start", 90}, {"root", std::string(9000, 'x')}}.dump(),
       std::nullopt},
      {"not JSON", "{\"pid\": 2003,", std::nullopt},
      {"a root that is not text", R"({"pid": 2003, "start": 90, "root": 7})", std::nullopt},
      {"a start that is not a count", R"({"pid": 2003, "start": -1, "root": "/a"})", std::nullopt},
      {"a pid that is no pid", R"({"pid": -3, "start": 90, "root": "/a"})", std::nullopt},
      {"a pid too large", R"({"pid": 4294969299, "start": 90, "root": "/a"})", std::nullopt},
  };
  // Each case overwrites the same entry path, so only the current case's bytes are read.
  for (const auto& c : cases) {
    writeFile(entry, c.bytes);
    EXPECT_EQ(runningCopyIn(entry, m_table), c.owner) << c.what;
  }
  // Only root may hand a file to another user, so this case runs only under root.
  if (::geteuid() == 0) {
    writeFile(entry, entryText(2003, 90, "/a"), 0644);
    ASSERT_EQ(::chown(entry.c_str(), 65534, 65534), 0);
    EXPECT_EQ(runningCopyIn(entry, m_table), std::nullopt) << "a file of another user";
  }

  // Nothing at the entry's name but a regular file is read, and none blocks the reader.
  const std::string forged = m_dir.File("forged.json");
  writeFile(forged, entryText(2003, 90, "/a"));
  // The link points at a valid entry of the running 2003, so it yields none only because links are
  // not followed.
  for (const Squatter s : {Squatter::fifo, Squatter::folder, Squatter::link}) {
    removeAll(entry);
    squat(entry, s, forged);
    EXPECT_EQ(runningCopyIn(entry, m_table), std::nullopt) << nameOf(s);
  }
}

TEST_F(InstanceEntryTest, AWrittenEntryNamesItsCopy) {
  m_table.add(process(2003, 90));
  const std::string entry = m_dir.File("org.velmo.korvex.preview.json");
  // The second write replaces the first, and both copies read back unchanged, including a missing
  // start time and an empty root.
  for (const Instance& self :
       {Instance{2003, 90, "/opt/velmo-korvex"}, Instance{2003, std::nullopt, ""}}) {
    ASSERT_TRUE(writeInstanceEntry(entry, self));
    EXPECT_EQ(runningCopyIn(entry, m_table), self);
  }
  struct stat st {};
  ASSERT_EQ(::lstat(entry.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // The missing folder is not created, so the write reports false.
  EXPECT_FALSE(writeInstanceEntry(m_dir.File("missing/entry.json"), Instance{2003, 90, "/a"}));
}

}  // namespace
}  // namespace vk
