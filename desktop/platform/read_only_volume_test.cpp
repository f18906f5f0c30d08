/*
 * Checks a writable temp folder, a missing path and "" all give false, then mounts a read-only
 * tmpfs in a forked child's own mount namespace and expects true there.
 */
#include "desktop/platform/read_only_volume.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testsupport/temp_dir.h"

namespace vk {
namespace {

TEST(OnReadOnlyVolume, TellsAReadOnlyMountFromAWritableOne) {
  testsupport::TempDir dir;
  EXPECT_FALSE(onReadOnlyVolume(dir.path()));
  EXPECT_FALSE(onReadOnlyVolume(dir.File("missing")));
  EXPECT_FALSE(onReadOnlyVolume(""));

  // A read-only mount needs a mount namespace of its own, so that nothing outlives the test.
  const std::string image = dir.File("image");
  ASSERT_EQ(::mkdir(image.c_str(), 0700), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Making "/" private keeps the new mount from spreading to the parent's namespace.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", image.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0) {
      ::_exit(77);
    }
    ::_exit(onReadOnlyVolume(image) ? 0 : 1);
  }
  int status = -1;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  // Exit code 77 marks that the child could not set up the mount, for lack of privilege or
  // namespace support, so the test is skipped.
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace for a read-only mount";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace vk
