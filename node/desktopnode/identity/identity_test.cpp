/*
 * Tests key creation and loading against the real file system and a fault-injecting one. They
 * check that a first start makes exactly one key with private modes, even with eight concurrent
 * callers. They check that an existing file at the key path is never replaced, and that loose
 * permissions and non-regular files are refused and left untouched. They also check that a failure
 * at each creation step leaves either no key or the whole key, and never a staging folder. Each
 * test gets its own temporary folder, and the password variable is cleared first.
 */
#include "node/desktopnode/identity/identity.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "node/base/fault_file_system.h"
#include "node/wallet/wallet.h"
#include "testsupport/special_files.h"
#include "testsupport/temp_dir.h"

namespace desktopnode {
namespace {

using ::testing::StartsWith;

// Masks to the nine permission bits so the expected octal modes compare directly. A failed stat
// gives 0, which no expectation here uses.
unsigned modeOf(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// No ".new-key-" folder may be left beside the key.
bool noStagingLeft(const std::string& folder) {
  // Looks only at the folder's direct entries. std::filesystem::directory_iterator throws if the
  // folder cannot be opened, so a missing folder fails the test rather than passing.
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    if (e.path().filename().string().starts_with(".new-key-")) return false;
  }
  return true;
}

class IdentityTest : public ::testing::Test {
 protected:
  // Clears the password variable so a value left in the shell cannot change how the key file is
  // read.
  void SetUp() override { ::unsetenv(wallet::kPasswordVariable); }
  testsupport::TempDir dir_;
};

TEST_F(IdentityTest, CreatesOnceThenLoads) {
  // The two parent folders do not exist yet, so this call also shows that they are made, each with
  // mode 0700.
  const std::string path = dir_.File("a/b/wallet");
  base::Result<Identity> first = LoadOrCreateIdentity(path);
  ASSERT_TRUE(first.ok()) << first.error().text();
  EXPECT_TRUE(first->Created);
  // 66 is the "0x" prefix plus 64 hex digits.
  EXPECT_EQ(first->NodeID.size(), 66u);
  EXPECT_THAT(first->NodeID, StartsWith("0x"));
  EXPECT_GT(first->Since, 0);
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(modeOf(dir_.File("a/b")), 0700u);
  EXPECT_EQ(modeOf(dir_.File("a")), 0700u);
  EXPECT_TRUE(noStagingLeft(dir_.File("a/b")));

  base::Result<Identity> second = LoadOrCreateIdentity(path);
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(second->Created);
  EXPECT_EQ(second->NodeID, first->NodeID);
  // An equal Since shows that the second load read the existing file and did not rewrite it.
  EXPECT_EQ(second->Since, first->Since);

  auto signer = loadNodeKey(path);
  ASSERT_TRUE(signer.ok());
  // The key from loadNodeKey must derive the same NodeID as the key that was created.
  EXPECT_EQ((*signer)->ID(), first->NodeID);
}

TEST_F(IdentityTest, ConcurrentFirstStartsAgreeOnOneKey) {
  const std::string path = dir_.File("node/wallet");
  constexpr int kThreads = 8;
  // Each slot starts as an error, so a thread that never stored its result fails the ASSERT below.
  std::vector<base::Result<Identity>> got(kThreads, base::Error::New("not run"));
  {
    // std::jthread joins when it is destroyed, so all eight calls have finished when this block
    // closes and before got is read.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      // Each thread writes only its own slot, selected by the captured i, so no lock is needed.
      threads.emplace_back([&, i] { got[i] = LoadOrCreateIdentity(path); });
    }
  }
  std::set<std::string> ids;
  int created = 0;
  for (const auto& r : got) {
    ASSERT_TRUE(r.ok()) << r.error().text();
    ids.insert(r->NodeID);
    created += r->Created ? 1 : 0;
  }
  EXPECT_EQ(ids.size(), 1u);
  // One caller made the key; the other seven loaded it.
  EXPECT_EQ(created, 1);
  EXPECT_TRUE(noStagingLeft(dir_.File("node")));
}

TEST_F(IdentityTest, CreateExclusiveNeverReplacesAKey) {
  const std::string path = dir_.File("wallet");
  // The file holds text that is not a key. createExclusive must report false without an error and
  // leave the text unchanged.
  ASSERT_TRUE(testsupport::WriteFile(path, "kept"));
  base::Result<bool> created = createExclusive(path);
  ASSERT_TRUE(created.ok());
  EXPECT_FALSE(*created);
  std::string content;
  ASSERT_TRUE(testsupport::ReadFile(path, &content));
  EXPECT_EQ(content, "kept");
  EXPECT_TRUE(noStagingLeft(dir_.path()));
}

TEST_F(IdentityTest, ModeRules) {
  const std::string path = dir_.File("wallet");
  ASSERT_TRUE(LoadOrCreateIdentity(path).ok());
  const struct {
    unsigned mode;
    bool ok;
  } rows[] = {{0600, true}, {0400, true}, {0644, false}, {0640, false}, {0602, false}};
  for (const auto& row : rows) {
    ASSERT_EQ(::chmod(path.c_str(), row.mode), 0);
    base::Result<Identity> got = LoadOrCreateIdentity(path);
    EXPECT_EQ(got.ok(), row.ok) << std::oct << row.mode;
    // A refused mode is reported, never changed.
    EXPECT_EQ(modeOf(path), row.mode) << "the file is never repaired";
  }
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  EXPECT_EQ(LoadOrCreateIdentity(path).error().text(),
            "identity: wallet is readable by other users (mode 644); it must be 0600 — fix the "
            "mode, the key is kept as is");
  // Both entry points run the same check and give the same wording.
  EXPECT_EQ(loadNodeKey(path).error().text(), LoadOrCreateIdentity(path).error().text());
}

TEST_F(IdentityTest, Refusals) {
  const std::string damaged = dir_.File("damaged");
  ASSERT_TRUE(testsupport::WriteFile(damaged, "{\"not\": \"a key\"}"));
  ASSERT_EQ(::chmod(damaged.c_str(), 0600), 0);
  // This path lies under a regular file, so the stat of it fails with "not a directory".
  const std::string underFile = dir_.File("damaged/wallet");

  // An empty path is refused before the file system is touched.
  EXPECT_EQ(LoadOrCreateIdentity("").error().text(), "identity: wallet path required");
  EXPECT_EQ(loadNodeKey("").error().text(), "identity: wallet path required");
  // A well-formed file with a private mode passes checkPrivate and then fails in the key read,
  // whose error comes under "identity: wallet: ".
  EXPECT_THAT(LoadOrCreateIdentity(damaged).error().text(), StartsWith("identity: wallet: "));
  EXPECT_EQ(LoadOrCreateIdentity(underFile).error().text(),
            "identity: stat " + underFile + ": not a directory");

  // Binding never creates a key.
  const std::string missing = dir_.File("none/wallet");
  base::Result<std::shared_ptr<const canonicalnode::Signer>> none = loadNodeKey(missing);
  ASSERT_FALSE(none.ok());
  EXPECT_TRUE(none.error().Is(errNoNodeKey));
  EXPECT_EQ(none.error().text(),
            "this node has no key yet: start the node once first (it makes its own key; binding "
            "never creates one)");
  // loadNodeKey makes no folders either, not only no key.
  EXPECT_FALSE(std::filesystem::exists(dir_.File("none")));
}

// What stands at the key path in place of a key file is refused at once and left there: a
// FIFO would otherwise hold the start in open() for good, and a key made beside it would
// never be loaded. A link to a key file elsewhere is followed, as before.
TEST_F(IdentityTest, WhatIsNoKeyFileIsRefusedWithoutWaiting) {
  // This real key file is the target for the kind that links to a file, which must load as this
  // same NodeID.
  const std::string real = dir_.File("real-wallet");
  base::Result<Identity> made = LoadOrCreateIdentity(real);
  ASSERT_TRUE(made.ok()) << made.error().text();
  const std::string path = dir_.File("wallet");
  for (testsupport::Planted kind : testsupport::kEveryPlanted) {
    SCOPED_TRACE(testsupport::NameOf(kind));
    if (kind == testsupport::Planted::kDanglingLink) continue;  // a missing key: made anew
    ASSERT_TRUE(testsupport::Plant(kind, path, real));
    const std::string before = testsupport::Describe(path);
    std::optional<base::Result<Identity>> loaded;
    std::optional<base::Result<std::shared_ptr<const canonicalnode::Signer>>> bound;
    {
      // If a load blocks, the watchdog's callback releases a FIFO at the path so the test cannot
      // hang; Fired then makes the check fail.
      testsupport::Watchdog watchdog([&] { testsupport::ReleaseFifo(path); });
      loaded = LoadOrCreateIdentity(path);
      bound = loadNodeKey(path);
      EXPECT_FALSE(watchdog.Fired()) << "the load waited on what stands at the key path";
    }
    if (kind == testsupport::Planted::kLinkToFile) {
      ASSERT_TRUE(loaded->ok()) << loaded->error().text();
      EXPECT_EQ((*loaded)->NodeID, made->NodeID);
      EXPECT_TRUE(bound->ok());
    } else {
      EXPECT_EQ(loaded->error().text(), "identity: " + path + " is not a regular file");
      EXPECT_EQ(bound->error().text(), loaded->error().text());
    }
    // The entry at the path must be exactly what was planted, so a refusal leaves it in place.
    EXPECT_EQ(testsupport::Describe(path), before);
    testsupport::Unplant(path);
  }
}

// A fault while the first key is made is reported and leaves no key at the path, or,
// once the link is made, the whole key; never a part of one, and no staging folder.
TEST_F(IdentityTest, FaultsWhileCreatingTheKey) {
  using Op = base::FaultFileSystem::Op;
  // One injected failure. The expected text is matched as a prefix, and key_in_place tells whether
  // the link was already made when the failure struck.
  struct Case {
    const char* name;
    Op op;
    int after;  // calls of op that succeed first
    const char* want;
    bool key_in_place;
  };
  // For kSyncDir, after 0 fails the sync of the staging folder, so no key is linked. After 1 lets
  // that sync pass and fails the sync after the link, so the whole key stays at the path.
  const Case cases[] = {
      {"no staging folder", Op::kMakeTempDir, 0, "identity: injected fault", false},
      {"full disk", Op::kAppend, 0, "identity: wallet: write tempfile: injected fault", false},
      {"failed fsync", Op::kSync, 0, "identity: wallet: fsync: injected fault", false},
      {"failed rename", Op::kRename, 0, "identity: wallet: rename ", false},
      {"failed staging sync", Op::kSyncDir, 0, "identity: wallet: sync folder: injected fault",
       false},
      {"failed link", Op::kLink, 0, "identity: injected fault", false},
      {"failed sync after the link", Op::kSyncDir, 1, "identity: injected fault", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    const std::string path = dir.File("node/wallet");
    base::FaultFileSystem fs;
    // c.after calls of c.op succeed before the injected error is returned.
    fs.FailNext(c.op, base::Error::New("injected fault"), 1, c.after);
    base::Result<Identity> got = LoadOrCreateIdentity(path, fs);
    ASSERT_FALSE(got.ok());
    // This is a prefix match because the rename message goes on with the paths involved.
    EXPECT_THAT(got.error().text(), StartsWith(c.want));
    EXPECT_TRUE(noStagingLeft(dir.File("node")));
    EXPECT_EQ(std::filesystem::exists(path), c.key_in_place);
    base::Result<Identity> next = LoadOrCreateIdentity(path);
    ASSERT_TRUE(next.ok()) << next.error().text();
    // A retry on the real file system creates the key only when the failed attempt left none, so
    // Created is the opposite of key_in_place.
    EXPECT_EQ(next->Created, !c.key_in_place);
  }
}

}  // namespace
}  // namespace desktopnode
