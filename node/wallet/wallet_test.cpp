/*
 * Tests the wallet key-file API against a real temporary folder and, through FaultFileSystem,
 * against failures injected at chosen file-system calls. Each WalletTest gets its own mkdtemp
 * folder, removed in TearDown. The tests check five things: the file and folder modes Save
 * produces, the v2/v3 choice made by the password, that only regular files are replaced, and that
 * every injected fault yields a named error with no partial key left on disk. They also pin the
 * exact error texts that Load, Save and SyncFolderOf return.
 */
#include "node/wallet/wallet.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

#include "node/base/fault_file_system.h"
#include "node/wallet/key_file.h"
#include "node/wallet/key_file_store.h"
#include "testsupport/special_files.h"

namespace wallet {
namespace {

namespace fs = std::filesystem;

class WalletTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "wallet-test-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in tmpl in place, so tmpl holds the unique folder name
    // afterwards.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  static std::string read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void write(const std::string& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
  }
  // lstat rather than stat, so a symlink's own mode is read; masking with 07777 keeps the
  // permission, setuid, setgid and sticky bits and drops the file-type bits.
  static unsigned mode(const std::string& p) {
    struct stat st;
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  }
  // Sorted so the vector can be compared with an expected list whatever order the directory
  // iterator yields.
  std::vector<std::string> entries(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

// Sets the process umask for one scope.
class Umask {
 public:
  explicit Umask(mode_t m) : old_(::umask(m)) {}
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

// The four-iterator std::equal also fails on differing lengths, so an empty private key never
// matches a full one.
bool samePair(const KeyPair& a, const KeyPair& b) {
  return a.public_key == b.public_key &&
         std::equal(a.private_key.span().begin(), a.private_key.span().end(),
                    b.private_key.span().begin(), b.private_key.span().end());
}

TEST_F(WalletTest, NewMakesDistinctPairsThatSign) {
  auto a = New();
  auto b = New();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_FALSE(samePair(*a, *b));
  ASSERT_EQ(a->private_key.size(), 64u);
  EXPECT_TRUE(derivesOwnPublicKey(a->private_key.span(), a->public_key));
  const std::uint8_t msg[] = {1, 2, 3};
  // The seed is the first 32 of the 64 private bytes, which is the key Ed25519Sign takes.
  auto sig = dpwire::Ed25519Sign(a->private_key.span().first(32), msg);
  ASSERT_TRUE(sig);
  EXPECT_TRUE(dpwire::Ed25519Verify(a->public_key, msg, *sig));
}

TEST_F(WalletTest, SaveThenLoadRoundTripsInBothForms) {
  // Under umask 022, folders made 0700 and a file made 0600 keep exactly those modes, so the
  // checks below see what Save asked for.
  Umask umask(022);
  struct Case {
    const char* name;
    std::optional<std::string> password;
    const char* version_line;
  };
  // An empty password counts as no password and yields v2, the same as nullopt.
  const Case cases[] = {{"v2", std::nullopt, "  \"version\": 2,\n"},
                        {"v2 empty password", std::string(), "  \"version\": 2,\n"},
                        {"v3", std::string("s3cret"), "  \"version\": 3,\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder = path(std::string(c.name) + "/node");
    std::string file = folder + "/wallet";
    auto pair = New();
    ASSERT_TRUE(pair.ok());
    base::Error err = Save(*pair, file, c.password);
    ASSERT_TRUE(err.ok()) << err.text();
    EXPECT_EQ(mode(folder), 0700u);
    // The outer case folder was missing as well, so both created levels must come out 0700.
    EXPECT_EQ(mode(path(c.name)), 0700u);
    EXPECT_EQ(mode(file), 0600u);
    EXPECT_EQ(entries(folder), std::vector<std::string>{"wallet"});  // no temporary file left
    std::string text = read(file);
    // Compares the first 2 + strlen(version_line) characters, which are the opening "{\n" plus the
    // version line. For example, "v3" must begin "{\n  \"version\": 3,\n".
    EXPECT_EQ(text.substr(0, 2 + std::strlen(c.version_line)), "{\n" + std::string(c.version_line));
    EXPECT_EQ(text.back(), '\n');
    auto loaded = Load(file, c.password);
    ASSERT_TRUE(loaded.ok()) << loaded.error().text();
    EXPECT_TRUE(samePair(*loaded, *pair));
  }
}

TEST_F(WalletTest, SaveReplacesARegularFileAndNothingElse) {
  auto first = New();
  auto second = New();
  ASSERT_TRUE(first.ok() && second.ok());
  std::string file = path("wallet");
  ASSERT_TRUE(Save(*first, file, std::nullopt).ok());
  ASSERT_TRUE(Save(*second, file, std::nullopt).ok());
  auto loaded = Load(file, std::nullopt);
  ASSERT_TRUE(loaded.ok());
  EXPECT_TRUE(samePair(*loaded, *second));

  fs::create_directory(path("folder"));
  write(path("target"), "keep");
  // Covers a symlink to a live file and a dangling one. Save must refuse both without writing
  // through them, which the checks on "target" and "nowhere" confirm after the loop.
  fs::create_symlink(path("target"), path("link"));
  fs::create_symlink(path("nowhere"), path("dangling"));
  for (const char* name : {"folder", "link", "dangling"}) {
    base::Error err = Save(*first, path(name), std::nullopt);
    EXPECT_EQ(err.text(), "wallet: " + path(name) + " exists and is not a regular file");
  }
  EXPECT_EQ(read(path("target")), "keep");
  EXPECT_FALSE(fs::exists(path("nowhere")));
}

TEST_F(WalletTest, FailedSaveLeavesTheOldFileAndNoTemporaryFile) {
  // With umask 0 a create honouring the umask would leave the file wider open, so a 0600 temporary
  // file shows that Save sets the mode itself.
  Umask umask(0);  // whatever the umask, the temporary file starts out 0600
  auto old_pair = New();
  auto new_pair = New();
  ASSERT_TRUE(old_pair.ok() && new_pair.ok());
  std::string file = path("wallet");
  ASSERT_TRUE(Save(*old_pair, file, std::nullopt).ok());
  const std::string old_text = read(file);

  std::string seen_temp;
  base::FaultFileSystem faults;
  // The hook runs at the rename just before the injected failure, while the temporary file still
  // exists. It checks that file's mode, its ".wallet-<digits>.tmp" name, its folder and that it
  // holds the new public key.
  faults.OnCall(base::FaultFileSystem::Op::kRename, [&](const std::string& temp) {
    seen_temp = temp;
    EXPECT_EQ(mode(temp), 0600u);
    EXPECT_TRUE(std::regex_match(fs::path(temp).filename().string(),
                                 std::regex(R"(\.wallet-[0-9]+\.tmp)")));
    EXPECT_EQ(fs::path(temp).parent_path(), dir_);
    EXPECT_NE(read(temp).find(dpwire::HexEncode(new_pair->public_key)), std::string::npos);
  });
  faults.FailNext(base::FaultFileSystem::Op::kRename, base::Error::New("injected"));
  SaveOptions options;
  options.fs = &faults;
  // Calls saveKeyFile with SaveOptions instead of Save, so the same FaultFileSystem carries both
  // the OnCall hook and the injected failure.
  base::Error err = saveKeyFile(*new_pair, file, std::nullopt, options);
  EXPECT_EQ(err.text(), "wallet: rename " + seen_temp + " -> " + file + ": injected");
  EXPECT_EQ(read(file), old_text);
  EXPECT_EQ(entries(dir_.string()), std::vector<std::string>{"wallet"});
}

// A fault at any step of a Save is reported under its step's name and never as success;
// up to the rename the old key stays whole and no temporary file is left. A full disk
// leaves part of the key in the temporary file, which must never become the key file.
TEST_F(WalletTest, FaultsWhileSavingNeverLeaveAPartialKey) {
  using Op = base::FaultFileSystem::Op;
  struct Case {
    const char* name;
    Op op;
    const char* injected;
    const char* step;
    // Only the folder-sync fault comes after the rename, so it is the one case where the new key
    // must already be in place although Save reports an error.
    bool replaced;  // the new key is in place (the fault came after the rename)
  };
  const Case cases[] = {
      {"full disk", Op::kAppend, "write: no space left on device",
       "wallet: write tempfile: ", false},
      {"failed fsync", Op::kSync, "sync: input/output error", "wallet: fsync: ", false},
      {"failed close", Op::kClose, "close: input/output error", "wallet: close tempfile: ", false},
      {"no temporary file", Op::kCreate, "open: permission denied", "wallet: tempfile: ", false},
      {"failed rename", Op::kRename, "rename: input/output error", "wallet: rename ", false},
      {"failed folder sync", Op::kSyncDir, "sync: input/output error",
       "wallet: sync folder: ", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each fault is tried over an existing key and over no file at all, so both outcomes are
    // covered: an old key left whole and a missing file left missing.
    for (bool had_key : {true, false}) {
      SCOPED_TRACE(had_key ? "replacing a key" : "first key");
      const std::string folder = path(std::string(c.name) + (had_key ? "-old" : "-new"));
      const std::string file = folder + "/wallet";
      auto old_pair = New();
      auto new_pair = New();
      ASSERT_TRUE(old_pair.ok() && new_pair.ok());
      if (had_key) ASSERT_TRUE(Save(*old_pair, file, std::nullopt).ok());

      base::FaultFileSystem faults;
      faults.FailNext(c.op, base::Error::New(c.injected));
      base::Error err = Save(*new_pair, file, std::nullopt, faults);
      ASSERT_TRUE(err);
      EXPECT_TRUE(err.text().starts_with(c.step)) << err.text();
      EXPECT_TRUE(err.text().ends_with(c.injected)) << err.text();

      if (c.replaced || had_key) {
        auto loaded = Load(file, std::nullopt);
        ASSERT_TRUE(loaded.ok()) << loaded.error().text();
        EXPECT_TRUE(samePair(*loaded, c.replaced ? *new_pair : *old_pair));
      } else {
        EXPECT_FALSE(fs::exists(file));
      }
      // Nothing beside the key file: no temporary file with a part of a key.
      EXPECT_EQ(entries(folder).size(), c.replaced || had_key ? 1u : 0u);
    }
  }
}

// A temporary name that is taken is drawn again.
TEST_F(WalletTest, SaveDrawsAnotherTemporaryNameWhenOneIsTaken) {
  auto pair = New();
  ASSERT_TRUE(pair.ok());
  base::FaultFileSystem faults;
  // The first three creates fail with an ErrExist cause, meaning the name was taken. The fourth
  // succeeds, hence four kCreate calls and a single file in the end.
  faults.FailNext(base::FaultFileSystem::Op::kCreate,
                  base::Error::WithCause("open: file exists", base::ErrExist()), 3);
  ASSERT_TRUE(Save(*pair, path("wallet"), std::nullopt, faults).ok());
  EXPECT_EQ(faults.Calls(base::FaultFileSystem::Op::kCreate), 4);
  EXPECT_EQ(entries(dir_.string()), std::vector<std::string>{"wallet"});
}

TEST_F(WalletTest, LoadReportsAFailedRead) {
  auto pair = New();
  ASSERT_TRUE(pair.ok());
  ASSERT_TRUE(Save(*pair, path("wallet"), std::nullopt).ok());
  base::FaultFileSystem faults;
  faults.FailNext(base::FaultFileSystem::Op::kRead, base::Error::New("read: input/output error"));
  // A read fault is wrapped as "wallet: read <path>: " followed by the injected text.
  EXPECT_EQ(Load(path("wallet"), std::nullopt, faults).error().text(),
            "wallet: read " + path("wallet") + ": read: input/output error");
}

TEST_F(WalletTest, SaveRefusesPairsThatCouldNotBeLoaded) {
  auto good = New();
  ASSERT_TRUE(good.ok());
  KeyPair mismatched = *good;
  mismatched.public_key[0] ^= 1;
  // A default KeyPair has an empty private key and is refused as "nil keypair". Flipping one bit
  // of a good public key is refused because the seed no longer derives it. Neither call leaves a
  // file.
  EXPECT_EQ(Save(KeyPair{}, path("a"), std::nullopt).text(), "wallet: nil keypair");
  EXPECT_EQ(Save(mismatched, path("b"), std::nullopt).text(),
            "wallet: key pair does not derive its own public key");
  EXPECT_TRUE(entries(dir_.string()).empty());
}

TEST_F(WalletTest, LoadReportsFileProblems) {
  // Whitespace and newlines alone are judged empty, the same as a file with no bytes.
  write(path("blank"), " \n\n");
  // One byte over kMaxKeyFileSize; the expected text below puts that bound at 65536.
  write(path("big"), std::string(kMaxKeyFileSize + 1, ' '));
  fs::create_directory(path("folder"));
  ASSERT_TRUE(testsupport::Plant(testsupport::Planted::kFifo, path("fifo")));
  struct Case {
    std::string name;
    std::string want;
  };
  const Case cases[] = {
      {"missing", "wallet: read " + path("missing") + ": open " + path("missing") +
                      ": no such file or directory"},
      {"blank", "wallet: " + path("blank") + " is empty"},
      {"big", "wallet: read " + path("big") + ": larger than 65536 bytes"},
      {"folder",
       "wallet: read " + path("folder") + ": " + path("folder") + " is not a regular file"},
      // Nothing writes into it: opening it to read would wait for good.
      {"fifo", "wallet: read " + path("fifo") + ": " + path("fifo") + " is not a regular file"},
  };
  for (const Case& c : cases) {
    // If Load blocks opening the FIFO, the watchdog releases it, so the test fails through Fired()
    // instead of hanging.
    testsupport::Watchdog watchdog([&] { testsupport::ReleaseFifo(path("fifo")); });
    auto got = Load(path(c.name), std::nullopt);
    EXPECT_FALSE(watchdog.Fired()) << c.name;
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_EQ(got.error().text(), c.want);
  }
  // A file right at the bound is read (and then judged on its content).
  write(path("at-limit"), std::string(kMaxKeyFileSize, ' '));
  // Exactly kMaxKeyFileSize spaces passes the size check and reaches the content check, which
  // calls it empty.
  EXPECT_EQ(Load(path("at-limit"), std::nullopt).error().text(),
            "wallet: " + path("at-limit") + " is empty");
}

TEST_F(WalletTest, SyncFolderOfReportsAMissingFolder) {
  EXPECT_TRUE(SyncFolderOf(base::RealFileSystem(), path("wallet")).ok());
  // A missing folder yields the bare open error, without the "wallet:" prefix that Load and Save
  // add.
  EXPECT_EQ(SyncFolderOf(base::RealFileSystem(), path("gone/wallet")).text(),
            "open " + path("gone") + ": no such file or directory");
}

// Changes the process environment and finishes by unsetting the variable, so later tests see it
// unset.
TEST(PasswordFromEnvironmentTest, UnsetAndEmptyMeanNoPassword) {
  ::unsetenv(kPasswordVariable);
  EXPECT_FALSE(PasswordFromEnvironment());
  ::setenv(kPasswordVariable, "", 1);
  EXPECT_FALSE(PasswordFromEnvironment());
  ::setenv(kPasswordVariable, "pw", 1);
  EXPECT_EQ(PasswordFromEnvironment(), "pw");
  ::unsetenv(kPasswordVariable);
}

}  // namespace
}  // namespace wallet
