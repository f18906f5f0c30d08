#include "node/probenode/state_file.h"

#include "node/base/atomic_file.h"
#include "node/base/file_system.h"
#include "node/base/format.h"
#include "node/base/json_writer.h"
#include "node/dpwire/json_fields.h"

namespace probenode {
namespace {

// A state file holds at most 20 summaries and one round's ids (256); a file far larger is
// not ours and is not read whole.
constexpr std::size_t kMaxStateBytes = 4 << 20;

// Writes a flat record of texts and integers (the prober entry) through its Fields list.
struct FlatWriter {
  base::JsonWriter& w;
  void Field(std::string_view key, const std::string& v) { w.Field(key, std::string_view(v)); }
  void Field(std::string_view key, std::int64_t v) { w.Field(key, v); }
};

void writeEntry(base::JsonWriter& w, const dpwire::ProberEnvelope& e) {
  FlatWriter f{w};
  w.BeginObject();
  const_cast<dpwire::ProberEnvelope&>(e).Fields(f);
  w.EndObject();
}

}  // namespace

localState freshState(std::string_view node_id) {
  localState st;
  st.NodeID = std::string(node_id);
  return st;
}

std::string encodeState(const localState& st) {
  base::JsonWriter w("  ");
  w.BeginObject();
  w.Field("schema", st.Schema);
  w.Field("node_id", st.NodeID);
  w.Field("intent", st.Intent);
  w.Field("intent_at", st.IntentAt);
  w.Key("entry");
  if (st.Entry) {
    writeEntry(w, *st.Entry);
  } else {
    w.Null();
  }
  w.Field("receipt_after", st.ReceiptAfter);
  w.Key("receipts");
  Encode(w, st.Receipts);
  w.Field("work_units", st.WorkUnits);
  if (!st.Recent.empty()) {
    w.Key("recent");
    w.BeginArray();
    for (const ReceiptSummary& s : st.Recent) Encode(w, s);
    w.EndArray();
  }
  w.Field("round", st.Round);
  w.Field("assigned", st.Assigned);
  w.Field("reported", st.Reported);
  w.EndObject();
  std::string out = w.Take();
  out += '\n';
  return out;
}

base::Result<localState> decodeState(std::string_view data, std::string_view node_id) {
  localState st;
  // Fields absent from the file keep the values of an empty record, not of a fresh one: a
  // file without "schema" is not ours.
  st.Schema.clear();
  st.Intent.clear();
  if (base::Error err = dpwire::DecodeJSON(data, &st)) {
    return base::Error::Wrap("probenode: state", err);
  }
  if (st.Schema != kStateSchema) {
    return base::Error::New(base::Format("probenode: state: schema is not %s", kStateSchema));
  }
  if (st.NodeID != node_id) {
    return base::Error::New("probenode: state: the state file belongs to another NodeID");
  }
  // A null or missing "reported" already reads as the empty list.
  return st;
}

base::Result<localState> readState(const std::string& path, std::string_view node_id,
                                   base::FileSystem& fs) {
  // Only ever a regular file: a FIFO in its place must not stall the start.
  base::Result<std::string> data =
      base::ReadFileBounded(fs, path, kMaxStateBytes, base::ReadOpen::kRegularOnly);
  if (!data.ok()) {
    if (data.error().Is(base::ErrNotExist())) return freshState(node_id);
    return base::Error::Wrap("probenode: state", data.error());
  }
  return decodeState(*data, node_id);
}

base::Error writeState(const std::string& path, const localState& st, base::FileSystem& fs) {
  base::AtomicWriteOptions options;
  options.file_mode = 0600;
  options.make_dirs = true;
  options.dir_mode = 0700;
  options.sync_file = true;
  options.rename_attempts = 5;
  return base::WriteFileAtomic(fs, path, encodeState(st), options);
}

}  // namespace probenode
