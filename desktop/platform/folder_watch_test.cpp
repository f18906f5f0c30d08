// The kernel's word on a folder's files: what it tells is what changed, and where it cannot
// tell (no watch yet, or the folder gone) the look says anything may have.
#include "desktop/platform/folder_watch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "testsupport/temp_dir.h"

namespace vk {
namespace {

using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// The constructor makes the folder before any watch is asked for, so every test starts with no
// watch standing.
class FolderWatchTest : public ::testing::Test {
 protected:
  FolderWatchTest() { std::filesystem::create_directory(folder()); }
  std::string folder() const { return m_dir.File("v2"); }
  std::string file(const std::string& name) const { return folder() + "/" + name; }

  testsupport::TempDir m_dir;
  FolderWatch m_watch;
};

TEST_F(FolderWatchTest, TellsWhichFilesChangedSinceTheLastLook) {
  testsupport::WriteFile(file("status.json"), "{}");
  // Before `watch`, nothing is known even though the folder exists.
  EXPECT_FALSE(m_watch.look().known) << "nothing is known before a watch stands";
  ASSERT_TRUE(m_watch.watch(folder()));
  EXPECT_TRUE(m_watch.watching());
  FolderWatch::Changes nothing = m_watch.look();
  EXPECT_TRUE(nothing.known);
  EXPECT_THAT(nothing.names, IsEmpty());
  // A known, empty look means no name may have changed.
  EXPECT_FALSE(nothing.mayHaveChanged("status.json"));

  // As the daemon writes its document (a file beside it renamed into place) and its log.
  testsupport::WriteFile(file("status.json.tmp"), "{\"a\":1}");
  // The rename reports both names: the temporary one moved from and the final one moved to.
  ASSERT_EQ(std::rename(file("status.json.tmp").c_str(), file("status.json").c_str()), 0);
  testsupport::WriteFile(file("node.log"), "a line\n");
  FolderWatch::Changes changes = m_watch.look();
  EXPECT_TRUE(changes.known);
  // Each file appears once, although a write produces several events for it.
  EXPECT_THAT(changes.names, UnorderedElementsAre("status.json.tmp", "status.json", "node.log"));
  EXPECT_TRUE(changes.mayHaveChanged("status.json"));
  EXPECT_FALSE(changes.mayHaveChanged("probe-state.json"));
  // The previous look drained the queue, so the same changes are not reported again.
  EXPECT_THAT(m_watch.look().names, IsEmpty()) << "each change is told once";

  ::chmod(file("status.json").c_str(), 0);
  std::filesystem::remove(file("node.log"));
  // The chmod is reported as a change of status.json, and the removal as node.log.
  EXPECT_THAT(m_watch.look().names, UnorderedElementsAre("status.json", "node.log"));
}

TEST_F(FolderWatchTest, AFolderThatGoesLeavesNothingKnownUntilItIsWatchedAgain) {
  ASSERT_TRUE(m_watch.watch(folder()));
  // Removing the folder ends its watch, so the next look reports nothing known.
  std::filesystem::remove_all(folder());
  FolderWatch::Changes gone = m_watch.look();
  EXPECT_FALSE(gone.known);
  EXPECT_FALSE(m_watch.watching());
  // Later looks stay unknown because the watch is marked as lost.
  EXPECT_FALSE(m_watch.look().known);
  EXPECT_FALSE(m_watch.watch(folder())) << "no folder to watch";

  std::filesystem::create_directory(folder());
  // A fresh watch on the recreated folder makes looks known again.
  ASSERT_TRUE(m_watch.watch(folder()));
  EXPECT_TRUE(m_watch.look().known);
  testsupport::WriteFile(file("status.json"), "{}");
  EXPECT_THAT(m_watch.look().names, UnorderedElementsAre("status.json"));
}

TEST_F(FolderWatchTest, OnlyAFolderIsWatched) {
  testsupport::WriteFile(file("status.json"), "{}");
  // A regular file cannot be watched, so no watch stands and a look knows nothing.
  EXPECT_FALSE(m_watch.watch(file("status.json")));
  EXPECT_FALSE(m_watch.look().known);
}

}  // namespace
}  // namespace vk
