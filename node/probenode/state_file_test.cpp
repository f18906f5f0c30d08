/*
 * Exercises the probe state file through its public functions: decodeState's rules one document at
 * a time, encodeState's exact bytes, and readState and writeState against a temporary folder.
 * Faults are injected by passing a FaultFileSystem in place of the real one, and special files are
 * planted at the path to check that a read neither waits on them nor alters them. Many checks
 * compare encodeState of what was read back with encodeState of what is expected, so encodeState
 * serves as equality for whole states. Each test makes its own TempDir, so tests share no files.
 */
#include "node/probenode/state_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "node/base/fault_file_system.h"
#include "node/dpwire/probe_testutil.h"
#include "testsupport/special_files.h"
#include "testsupport/temp_dir.h"

namespace probenode {
namespace {

// The node id every document and call uses; decodeState compares a file's node_id with it.
const std::string kNode = dpwire::hexID('8');

// Lists a folder's entries other than "." and "..", in readdir order; a folder that cannot be
// opened gives an empty list. Tests use it to show that no temporary file is left beside the state
// file.
std::vector<std::string> names(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n != "." && n != "..") out.push_back(n);
    }
    ::closedir(d);
  }
  return out;
}

// Builds a document that passes the schema and node checks; members goes before the closing brace,
// so when not empty it must start with a comma, as in doc(",\"round\":3").
std::string doc(const std::string& members) {
  return "{\"schema\":\"velmo-korvex/probe-state@1\",\"node_id\":\"" + kNode + "\"" + members + "}";
}

TEST(StateFileTest, MissingFileIsTheFreshState) {
  testsupport::TempDir dir;
  base::Result<localState> st = readState(dir.File("state.json"), kNode);
  ASSERT_TRUE(st.ok()) << st.error().text();
  EXPECT_EQ(st->Intent, "none");
  EXPECT_EQ(st->NodeID, kNode);
  EXPECT_FALSE(st->Entry);
  // An empty folder shows that reading a missing file did not create one.
  EXPECT_TRUE(names(dir.path()).empty());
}

TEST(StateFileTest, DecodingRules) {
  struct Case {
    const char* name;
    std::string data;
    std::string err;  // "" ok; a trailing "*" makes it a prefix
  };
  const Case cases[] = {
      {"minimal", doc(""), ""},
      {"reported null", doc(",\"reported\":null"), ""},
      {"extra key", doc(",\"later\":{\"x\":[1,2]}"), ""},
      {"entry null", doc(",\"entry\":null"), ""},
      {"schema 2", "{\"schema\":\"velmo-korvex/probe-state@2\",\"node_id\":\"" + kNode + "\"}",
       "probenode: state: schema is not velmo-korvex/probe-state@1"},
      {"no schema", "{\"node_id\":\"" + kNode + "\"}",
       "probenode: state: schema is not velmo-korvex/probe-state@1"},
      {"other node",
       "{\"schema\":\"velmo-korvex/probe-state@1\",\"node_id\":\"" + dpwire::hexID('9') + "\"}",
       "probenode: state: the state file belongs to another NodeID"},
      {"two objects", doc("") + doc(""), "probenode: state: *"},
      {"wrong type", doc(",\"round\":\"7\""), "probenode: state: *"},
      {"fraction", doc(",\"round\":1.5"), "probenode: state: *"},
      {"not JSON", "\x01\x02", "probenode: state: *"},
      {"empty", "", "probenode: state: *"},
  };
  for (const Case& c : cases) {
    base::Result<localState> st = decodeState(c.data, kNode);
    if (c.err.empty()) {
      ASSERT_TRUE(st.ok()) << c.name << ": " << st.error().text();
      // None of the accepted documents gives a list for reported, and one sets it to null, so each
      // must read back as the empty list.
      EXPECT_TRUE(st->Reported.empty()) << c.name;
      continue;
    }
    ASSERT_FALSE(st.ok()) << c.name;
    // A trailing star marks errors whose tail comes from the JSON decoder; only the "probenode:
    // state: " prefix added by decodeState is fixed.
    if (c.err.back() == '*') {
      EXPECT_TRUE(st.error().text().starts_with(c.err.substr(0, c.err.size() - 1)))
          << c.name << ": " << st.error().text();
    } else {
      EXPECT_EQ(st.error().text(), c.err) << c.name;
    }
  }
}

// Pins the bytes for a fresh state: keys in encodeState's order, two-space indent, entry as null,
// reported as an empty array, recent left out because it is empty, and a final newline.
TEST(StateFileTest, WritesTheDocumentInItsKeyOrder) {
  localState st = freshState(kNode);
  EXPECT_EQ(encodeState(st),
            "{\n"
            "  \"schema\": \"velmo-korvex/probe-state@1\",\n"
            "  \"node_id\": \"" +
                kNode +
                "\",\n"
                "  \"intent\": \"none\",\n"
                "  \"intent_at\": 0,\n"
                "  \"entry\": null,\n"
                "  \"receipt_after\": 0,\n"
                "  \"receipts\": {\n"
                "    \"verified\": 0,\n"
                "    \"negative_corroborated\": 0,\n"
                "    \"negative_uncorroborated\": 0,\n"
                "    \"negative_contradicted\": 0,\n"
                "    \"negative_voided\": 0\n"
                "  },\n"
                "  \"work_units\": 0,\n"
                "  \"round\": 0,\n"
                "  \"assigned\": 0,\n"
                "  \"reported\": []\n"
                "}\n");
}

TEST(StateFileTest, WriteThenReadKeepsEverything) {
  testsupport::TempDir dir;
  // The nested path makes writeState create both folders; the 0700 check below is on the outer
  // one.
  const std::string path = dir.File("nested/probe/state.json");
  localState st = freshState(kNode);
  st.Intent = "joined";
  st.IntentAt = 1767225600;
  st.Entry = dpwire::signedEnvelope<dpwire::ProberEnvelope>(
      dpwire::sampleProber(), dpwire::kProberEnvelopeName, *dpwire::testEd25519Signer(0x21));
  st.ReceiptAfter = 9;
  st.Receipts.Verified = 3;
  st.Receipts.NegativeVoided = 1;
  st.WorkUnits = 3;
  st.Recent.push_back(
      ReceiptSummary{"0xr", 9, 12, "0xt", "p.v1", "hello", "VERIFIED", 1, "cp", 1767225601});
  st.Round = 12;
  st.Assigned = 2;
  st.Reported = {"0xa", "0xb"};
  // writeState returns an error that tests as true on failure, so ASSERT_FALSE means the write
  // succeeded.
  ASSERT_FALSE(writeState(path, st));

  std::string text;
  ASSERT_TRUE(testsupport::ReadFile(path, &text));
  EXPECT_EQ(text.back(), '\n');
  // The entry's own fields, written flat by writeEntry, appear in the file.
  EXPECT_NE(text.find("\"v\": \"relay-prober-v2\""), std::string::npos);
  struct stat info;
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(dir.File("nested").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // Only state.json remains, so nothing used during the atomic replace was left beside it.
  EXPECT_EQ(names(dir.File("nested/probe")), std::vector<std::string>{"state.json"});

  base::Result<localState> back = readState(path, kNode);
  ASSERT_TRUE(back.ok()) << back.error().text();
  // Re-encoding the state read back gives the same bytes, so every field survived the round trip.
  EXPECT_EQ(encodeState(*back), text);
  ASSERT_TRUE(back->Entry);
  // Verify returns an error, false on success: the entry read back still checks against the public
  // key of the signer that made it.
  EXPECT_FALSE(back->Entry->Verify([] {
    dpwire::KeySet k;
    k.Insert("cp-ed", dpwire::testEd25519Signer(0x21)->Public());
    return k;
  }()));
}

// decodeState accepts a null reported and unknown keys; writing the state again emits [] for
// reported and drops the unknown key, since only localState's fields are encoded.
TEST(StateFileTest, NullReportedAndExtraKeysAreNormalisedByTheNextWrite) {
  testsupport::TempDir dir;
  const std::string path = dir.File("state.json");
  ASSERT_TRUE(testsupport::WriteFile(path, doc(",\"reported\":null,\"extra\":true")));
  base::Result<localState> st = readState(path, kNode);
  ASSERT_TRUE(st.ok()) << st.error().text();
  ASSERT_FALSE(writeState(path, *st));
  std::string text;
  ASSERT_TRUE(testsupport::ReadFile(path, &text));
  EXPECT_NE(text.find("\"reported\": []"), std::string::npos);
  EXPECT_EQ(text.find("extra"), std::string::npos);
}

TEST(StateFileTest, FailedWriteLeavesNoTemporaryFile) {
  testsupport::TempDir dir;
  const std::string path = dir.File("state.json");
  // A folder at the path makes the write fail; afterwards only that folder may be there.
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);  // a folder where the file should go
  EXPECT_TRUE(writeState(path, freshState(kNode)));
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"state.json"});
}

// A fault while the state is replaced is reported, never taken for success, and leaves the
// file as it was (or no file) and no temporary file, even when a full disk stopped the write
// halfway. The rename is tried five times before the write counts as failed.
TEST(StateFileTest, FaultsWhileWritingKeepTheOldState) {
  using Op = base::FaultFileSystem::Op;
  // Which operation fails, how many times in a row, and whether writeState should still succeed.
  struct Case {
    const char* name;
    Op op;
    int failures;
    bool written;
  };
  // Four refused renames still succeed because writeState allows five attempts; five refusals use
  // them all up.
  const Case cases[] = {
      {"full disk", Op::kAppend, 1, false},      {"failed fsync", Op::kSync, 1, false},
      {"failed close", Op::kClose, 1, false},    {"no temporary file", Op::kCreate, 1, false},
      {"rename refused", Op::kRename, 5, false}, {"rename refused 4 times", Op::kRename, 4, true},
      {"no folder", Op::kMakeDirs, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs once replacing an existing file and once as the first write, each in a fresh
    // folder.
    for (bool had_file : {true, false}) {
      SCOPED_TRACE(had_file ? "replacing" : "first write");
      testsupport::TempDir dir;
      const std::string path = dir.File("state.json");
      localState before = freshState(kNode);
      before.Intent = "joined";
      // The earlier file is written through the real file system, so only the write of after meets
      // the fault.
      if (had_file) ASSERT_FALSE(writeState(path, before));
      localState after = before;
      after.Intent = "left";
      after.ReceiptAfter = 7;

      base::FaultFileSystem fs;
      fs.FailNext(c.op, base::Error::New("injected fault"), c.failures);
      base::Error err = writeState(path, after, fs);
      EXPECT_EQ(err.ok(), c.written) << err.text();
      // The injected error comes back as it was made: writeState adds no prefix.
      if (!c.written) EXPECT_EQ(err.text(), "injected fault");

      base::Result<localState> back = readState(path, kNode);
      ASSERT_TRUE(back.ok()) << back.error().text();
      // Expected contents: after when the write went through, else before if a file existed, else
      // the fresh state that readState returns for no file.
      const localState& want = c.written ? after : had_file ? before : freshState(kNode);
      EXPECT_EQ(encodeState(*back), encodeState(want));
      const bool file_there = c.written || had_file;
      // Apart from the state file, nothing may be left in the folder.
      EXPECT_EQ(names(dir.path()),
                file_there ? std::vector<std::string>{"state.json"} : std::vector<std::string>{});
    }
  }
}

// A state file that cannot be read is an error and never the fresh state: taking it for
// a new node would have the next write throw the kept state away.
TEST(StateFileTest, UnreadableFileIsAnErrorNotAFreshStart) {
  testsupport::TempDir dir;
  const std::string path = dir.File("state.json");
  // A valid file is written first so that only the injected faults can make the reads below fail.
  ASSERT_FALSE(writeState(path, freshState(kNode)));
  struct Case {
    const char* name;
    base::FaultFileSystem::Op op;
    std::string want;
  };
  const Case cases[] = {
      {"open", base::FaultFileSystem::Op::kOpenForRead, "probenode: state: injected fault"},
      {"read", base::FaultFileSystem::Op::kRead, "probenode: state: injected fault"},
  };
  for (const Case& c : cases) {
    base::FaultFileSystem fs;
    fs.FailNext(c.op, base::Error::New("injected fault"));
    // Open and read faults both come back wrapped in the "probenode: state: " prefix, not as a
    // fresh state.
    EXPECT_EQ(readState(path, kNode, fs).error().text(), c.want) << c.name;
  }
  // One far larger than any state file is not read whole.
  ASSERT_TRUE(testsupport::WriteFile(path, doc(",\"x\":\"" + std::string(4 << 20, 'a') + "\"")));
  EXPECT_EQ(readState(path, kNode).error().text(),
            "probenode: state: read " + path + ": file is larger than 4194304 bytes");
}

// What stands in the state file's place is judged without waiting on it, so a FIFO cannot
// hold the daemon's start for good, and it is left as it is. A link to a state file is
// followed, as before; a dangling one is a node without a state yet.
TEST(StateFileTest, WhatIsNoStateFileIsRefusedWithoutWaiting) {
  testsupport::TempDir dir;
  const std::string real = dir.File("real.json");
  localState joined = freshState(kNode);
  joined.Intent = "joined";
  ASSERT_FALSE(writeState(real, joined));
  const std::string path = dir.File("state.json");
  // Plants each kind of entry at path in turn; a link to a file points at real.json, the others at
  // a path that does not exist.
  for (testsupport::Planted kind : testsupport::kEveryPlanted) {
    SCOPED_TRACE(testsupport::NameOf(kind));
    ASSERT_TRUE(testsupport::Plant(
        kind, path, kind == testsupport::Planted::kLinkToFile ? real : dir.File("gone.json")));
    const std::string before = testsupport::Describe(path);
    std::optional<base::Result<localState>> st;
    {
      // Should the read block, the watchdog's callback releases the FIFO so the test can go on,
      // and Fired() then reports that it had to.
      testsupport::Watchdog watchdog([&] { testsupport::ReleaseFifo(path); });
      st = readState(path, kNode);
      EXPECT_FALSE(watchdog.Fired()) << "the read waited on what stands at the path";
    }
    // A link to a file reads the joined state through it, a dangling link counts as no file, and
    // anything else is refused as not a regular file.
    switch (kind) {
      case testsupport::Planted::kLinkToFile:
        ASSERT_TRUE(st->ok()) << st->error().text();
        EXPECT_EQ((*st)->Intent, "joined");
        break;
      case testsupport::Planted::kDanglingLink:
        ASSERT_TRUE(st->ok()) << st->error().text();
        EXPECT_EQ((*st)->Intent, "none");
        break;
      default:
        EXPECT_EQ(st->error().text(), "probenode: state: " + path + " is not a regular file");
    }
    // The description taken before the read must still match, so reading changed nothing at the
    // path.
    EXPECT_EQ(testsupport::Describe(path), before);
    // Clears the path so the next kind can be planted there.
    testsupport::Unplant(path);
  }
}

}  // namespace
}  // namespace probenode
