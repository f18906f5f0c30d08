#include "node/probenode/state_file.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "node/dpwire/probe_testutil.h"
#include "testsupport/temp_dir.h"

namespace probenode {
namespace {

const std::string kNode = dpwire::hexID('8');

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
      EXPECT_TRUE(st->Reported.empty()) << c.name;
      continue;
    }
    ASSERT_FALSE(st.ok()) << c.name;
    if (c.err.back() == '*') {
      EXPECT_TRUE(st.error().text().starts_with(c.err.substr(0, c.err.size() - 1)))
          << c.name << ": " << st.error().text();
    } else {
      EXPECT_EQ(st.error().text(), c.err) << c.name;
    }
  }
}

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
  ASSERT_FALSE(writeState(path, st));

  std::string text;
  ASSERT_TRUE(testsupport::ReadFile(path, &text));
  EXPECT_EQ(text.back(), '\n');
  EXPECT_NE(text.find("\"v\": \"relay-prober-v2\""), std::string::npos);
  struct stat info;
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(dir.File("nested").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_EQ(names(dir.File("nested/probe")), std::vector<std::string>{"state.json"});

  base::Result<localState> back = readState(path, kNode);
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(encodeState(*back), text);
  ASSERT_TRUE(back->Entry);
  EXPECT_FALSE(back->Entry->Verify([] {
    dpwire::KeySet k;
    k.Insert("cp-ed", dpwire::testEd25519Signer(0x21)->Public());
    return k;
  }()));
}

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
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);  // a folder where the file should go
  EXPECT_TRUE(writeState(path, freshState(kNode)));
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"state.json"});
}

}  // namespace
}  // namespace probenode
