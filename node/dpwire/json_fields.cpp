/*
 * Decodes JSON text into C++ records in two passes: DomBuilder first builds a small tree of the
 * first value through nlohmann's SAX interface, then the tree is walked through per-type CodecOps
 * tables. DecodeCtx travels through that walk, carrying the options, the current field path and
 * the first error. Records, lists and optionals share generic functions that reach the concrete
 * C++ type only through function-pointer tables, while the scalar and string-map operations are
 * defined here and bound to the Codec specialisations. Encoding runs the other way, from a
 * record's field table into an ordered_json that is dumped compactly.
 */
#include "node/dpwire/json_fields.h"

#include <exception>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace dpwire {

// A function-local static, so every call returns the same object and callers can compare a result
// against it with Is.
const base::Error& ErrTrailingJSONData() {
  static const base::Error kErr = base::Error::Sentinel("trailing data after JSON value");
  return kErr;
}

const base::Error& ErrJSONTooDeep() {
  // The text is built once, on first use, from kMaxJSONDepth: 64 gives "json: value nested deeper
  // than 64 levels".
  static const base::Error kErr = base::Error::Sentinel("json: value nested deeper than " +
                                                        std::to_string(kMaxJSONDepth) + " levels");
  return kErr;
}

namespace json_internal {

// Declared ahead so that Value can hold a vector of Member.
struct Member;

// The parsed first value. Objects keep every member in document order, repeats included,
// because Go's "later key wins" is decided per field, not per key spelling.
struct Value {
  // kInteger and kUnsigned follow the parser's number_integer and number_unsigned calls. kFloat
  // keeps no number, because every codec refuses floats.
  enum class Kind : std::uint8_t {
    kNull,
    kBool,
    kInteger,
    kUnsigned,
    kFloat,
    kString,
    kArray,
    kObject
  };
  Kind kind = Kind::kNull;
  // Only the field that matches kind carries meaning; the others keep their defaults.
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsigned_integer = 0;
  std::string text;
  std::vector<Value> items;
  std::vector<Member> members;
};

struct Member {
  std::string key;
  Value value;
};

namespace {

using Kind = Value::Kind;
// The UTF-8 byte order mark, refused at the start of a document.
constexpr std::string_view kBom = "\xEF\xBB\xBF";
// The most bytes of an unknown key quoted in an error; a longer key is cut and gets "...".
constexpr std::size_t kMaxKeyInText = 64;

// Builds the tree of the first JSON value. The depth cap keeps the tree (and the recursive
// decoding and destruction that walk it) far from the stack's limit.
class DomBuilder {
 public:
  // A default Value has kind kNull.
  bool null() { return scalar(Value{}); }
  bool boolean(bool b) {
    Value v;
    v.kind = Kind::kBool;
    v.boolean = b;
    return scalar(std::move(v));
  }
  bool number_integer(std::int64_t i) {
    Value v;
    v.kind = Kind::kInteger;
    v.integer = i;
    return scalar(std::move(v));
  }
  bool number_unsigned(std::uint64_t u) {
    Value v;
    v.kind = Kind::kUnsigned;
    v.unsigned_integer = u;
    return scalar(std::move(v));
  }
  // The number and its text are dropped: only the kind is needed to refuse it.
  bool number_float(double, const std::string&) {
    Value v;
    v.kind = Kind::kFloat;
    return scalar(std::move(v));
  }
  bool string(std::string& s) {
    Value v;
    v.kind = Kind::kString;
    v.text = std::move(s);
    return scalar(std::move(v));
  }
  // Returning false stops the parse.
  bool binary(nlohmann::json::binary_t&) { return false; }  // JSON text has none
  bool start_object(std::size_t) { return open(Kind::kObject); }
  // Held until the member's value is placed, which moves it into the new Member.
  bool key(std::string& k) {
    key_ = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Kind::kArray); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::json::exception&) {
    // After a complete first value the strict parser only complains about what follows.
    if (done_) {
      trailing_ = true;
    } else {
      syntax_error_ = true;
      error_position_ = position;
    }
    return false;
  }

  const Value& root() const { return root_; }
  bool done() const { return done_; }
  bool trailing() const { return trailing_; }
  bool too_deep() const { return too_deep_; }
  bool syntax_error() const { return syntax_error_; }
  std::size_t error_position() const { return error_position_; }

 private:
  // Adds v under the innermost open container, or as the root when none is open, and returns its
  // address. Stored pointers stay valid: a container grows only while it is the innermost open
  // one, and its own slot is the last one of its parent, which does not grow until this container
  // closes.
  Value* place(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Value* parent = stack_.back();
    if (parent->kind == Kind::kArray) {
      parent->items.push_back(std::move(v));
      return &parent->items.back();
    }
    parent->members.push_back(Member{std::move(key_), std::move(v)});
    return &parent->members.back().value;
  }
  bool scalar(Value v) {
    place(std::move(v));
    // A scalar with no open container is the whole document, so the first value is complete.
    if (stack_.empty()) done_ = true;
    return true;
  }
  bool open(Kind kind) {
    // The stack size counts the enclosing containers. The 64th container opens at size 63, and the
    // 65th is refused at size 64. Returning false stops the parser before anything deeper is
    // built, so even a very long run of '[' never drives recursion.
    if (stack_.size() >= static_cast<std::size_t>(kMaxJSONDepth)) {
      too_deep_ = true;
      return false;
    }
    Value v;
    v.kind = kind;
    stack_.push_back(place(std::move(v)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    // Closing the outermost container completes the first value; a parse_error after that is
    // treated as trailing data.
    if (stack_.empty()) done_ = true;
    return true;
  }

  Value root_;
  std::vector<Value*> stack_;  // open containers; each lives in its parent's last slot
  std::string key_;
  // Once set, a parse error counts as trailing data rather than as a syntax error.
  bool done_ = false;
  bool trailing_ = false;
  bool too_deep_ = false;
  bool syntax_error_ = false;
  std::size_t error_position_ = 0;
};

std::string_view kindName(Kind kind) {
  // Names used in mismatch texts; all three numeric kinds read as "number".
  switch (kind) {
    case Kind::kNull:
      return "null";
    case Kind::kBool:
      return "boolean";
    case Kind::kInteger:
    case Kind::kUnsigned:
    case Kind::kFloat:
      return "number";
    case Kind::kString:
      return "string";
    case Kind::kArray:
      return "array";
    case Kind::kObject:
      return "object";
  }
  return "value";
}

// A key from the input, fit for an error text: printable ASCII only, bounded.
std::string cleanKey(std::string_view key) {
  std::string out;
  for (std::size_t i = 0; i < key.size() && i < kMaxKeyInText; ++i) {
    const unsigned char c = static_cast<unsigned char>(key[i]);
    out += (c >= 0x20 && c < 0x7f && c != '"' && c != '\\') ? static_cast<char>(c) : '?';
  }
  // A key of 100000 'k' becomes 64 'k' followed by "...".
  if (key.size() > kMaxKeyInText) out += "...";
  return out;
}

// Only A–Z are folded; any other byte must match exactly, and keys of different lengths never
// match.
bool equalFoldASCII(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// One per decodeDocument. A codec pushes a step before decoding a child and pops it afterwards, so
// a failure inside the child is reported with the child's path.
class DecodeCtx {
 public:
  DecodeCtx(const DecodeOptions& options, KeyMatch match) : options_(options), match_(match) {}

  const DecodeOptions& options() const { return options_; }
  KeyMatch match() const { return match_; }
  bool failed() const { return static_cast<bool>(error_); }
  const base::Error& error() const { return error_; }

  // Key steps view the FieldTable's key literals, so the path never quotes input.
  void push(std::string_view key) { path_.push_back(Step{key, 0, false}); }
  void push(std::size_t index) { path_.push_back(Step{{}, index, true}); }
  void pop() { path_.pop_back(); }

  // Keeps the first failure only, naming where it happened.
  void fail(std::string text) {
    // The first failure stands; later calls made while the callers unwind are ignored.
    if (failed()) return;
    // A failure on the top-level value gets no " at" suffix, e.g. "json: cannot decode array into
    // object".
    if (!path_.empty()) {
      text += " at ";
      text += path();
    }
    error_ = base::Error::New(std::move(text));
  }
  void mismatch(const Value& in, std::string_view want) {
    fail("json: cannot decode " + std::string(kindName(in.kind)) + " into " + std::string(want));
  }

 private:
  struct Step {
    std::string_view key;  // a field's own key, never input
    std::size_t index;
    bool is_index;
  };
  // Keys are joined with '.', and indexes are written as [i] with no dot: the steps items, 1, name
  // give "items[1].name".
  std::string path() const {
    std::string out;
    for (const Step& s : path_) {
      if (s.is_index) {
        out += '[';
        out += std::to_string(s.index);
        out += ']';
      } else {
        if (!out.empty()) out += '.';
        out += s.key;
      }
    }
    return out;
  }

  DecodeOptions options_;
  KeyMatch match_;
  std::vector<Step> path_;
  base::Error error_;
};

// Records, lists and optionals.

void decodeRecord(const Value& in, void* record, FieldsFn fields, DecodeCtx& ctx) {
  // Null leaves the record as it was. Each JSON member, in document order, picks the entry with an
  // equal key; failing that, and only in kGo mode, it picks the first entry that is equal ignoring
  // ASCII case. A repeated key therefore overwrites: {"ID":"b","id":"a"} leaves "a".
  if (in.kind == Kind::kNull) return;
  if (in.kind != Kind::kObject) return ctx.mismatch(in, "object");
  FieldTable table;
  // The table is rebuilt on each call from this record's own Fields, so the entries' member
  // pointers address this record.
  fields(record, table);
  const auto& entries = table.entries();
  for (const Member& m : in.members) {
    const FieldTable::Entry* found = nullptr;
    for (const auto& e : entries) {
      if (e.key == m.key) {
        found = &e;
        break;
      }
    }
    if (found == nullptr && ctx.match() == KeyMatch::kGo) {
      for (const auto& e : entries) {
        if (equalFoldASCII(e.key, m.key)) {
          found = &e;
          break;
        }
      }
    }
    // An unknown member is skipped together with its nested value, or it fails. The path then
    // names the enclosing record, not the key, e.g. "at items[0]".
    if (found == nullptr) {
      if (ctx.options().refuse_unknown_keys) {
        return ctx.fail("json: unknown field \"" + cleanKey(m.key) + "\"");
      }
      continue;
    }
    // The pushed key is the field's own key, not the JSON spelling that matched it.
    ctx.push(found->key);
    found->ops->decode(m.value, found->member, ctx);
    ctx.pop();
    if (ctx.failed()) return;
  }
}

void encodeRecord(const void* record, FieldsFn fields, nlohmann::ordered_json& out) {
  FieldTable table;
  // Fields only collects member addresses; encoding reads through them and never writes.
  fields(const_cast<void*>(record), table);
  // Keys come out in table order; an embedded record's Fields adds its entries to the same table,
  // so its keys appear flat.
  out = nlohmann::ordered_json::object();
  for (const auto& e : table.entries()) {
    // A member is left out only when it has kOmitEmpty and its codec reports it empty; records use
    // neverEmpty, so they are always written.
    if ((e.options & kOmitEmpty) != 0 && e.ops->empty(e.member)) continue;
    e.ops->encode(e.member, out[std::string(e.key)]);
  }
}

// Makes a record never empty, so kOmitEmpty cannot leave it out.
bool neverEmpty(const void*) { return false; }

void decodeList(const Value& in, void* list, const ListOps& ops, DecodeCtx& ctx) {
  // Null empties the list. Otherwise the list is reset to one default element per array item
  // before decoding, so no old element survives.
  if (in.kind == Kind::kNull) return ops.reset(list, 0);
  if (in.kind != Kind::kArray) return ctx.mismatch(in, "array");
  ops.reset(list, in.items.size());
  for (std::size_t i = 0; i < in.items.size(); ++i) {
    ctx.push(i);
    ops.item->decode(in.items[i], ops.at(list, i), ctx);
    ctx.pop();
    if (ctx.failed()) return;
  }
}

void encodeList(const void* list, const ListOps& ops, nlohmann::ordered_json& out) {
  out = nlohmann::ordered_json::array();
  const std::size_t n = ops.size(list);
  for (std::size_t i = 0; i < n; ++i) {
    // A null placeholder is appended first, then the element's codec writes into it.
    out.push_back(nullptr);
    ops.item->encode(ops.at(const_cast<void*>(list), i), out.back());
  }
}

void decodeOptional(const Value& in, void* opt, const OptionalOps& ops, DecodeCtx& ctx) {
  // emplace keeps an engaged value, so a record inside is merged: {"n":4} on Inner{"extra",0,{}}
  // keeps the name "extra".
  if (in.kind == Kind::kNull) return ops.reset(opt);
  ops.value->decode(in, ops.emplace(opt), ctx);
}

void encodeOptional(const void* opt, const OptionalOps& ops, nlohmann::ordered_json& out) {
  if (!ops.has(opt)) {
    // Written as null; leaving the key out for kOmitEmpty happens earlier, in encodeRecord.
    out = nullptr;
    return;
  }
  ops.value->encode(ops.get(opt), out);
}

// Scalars and the string map.

namespace {

void decodeString(const Value& in, void* m, DecodeCtx& ctx) {
  // Null leaves the string as it was.
  if (in.kind == Kind::kNull) return;
  if (in.kind != Kind::kString) return ctx.mismatch(in, "string");
  *static_cast<std::string*>(m) = in.text;
}
void encodeString(const void* m, nlohmann::ordered_json& out) {
  out = *static_cast<const std::string*>(m);
}
bool emptyString(const void* m) { return static_cast<const std::string*>(m)->empty(); }

// Reads an integer within [lo, hi]; false after reporting a failure or for null.
bool readInteger(const Value& in, std::int64_t lo, std::int64_t hi, std::int64_t* out,
                 DecodeCtx& ctx) {
  std::int64_t v = 0;
  bool fits = false;
  switch (in.kind) {
    case Kind::kNull:
      return false;
    case Kind::kInteger:
      // A signed value already lies within int64; the bounds are checked below.
      v = in.integer;
      fits = true;
      break;
    case Kind::kUnsigned:
      // hi is never negative, so the comparison is exact. 9223372036854775808 exceeds the int64
      // hi, and 4294967296 exceeds the int hi.
      fits = in.unsigned_integer <= static_cast<std::uint64_t>(hi);
      v = fits ? static_cast<std::int64_t>(in.unsigned_integer) : 0;
      break;
    // fits stays false, so 1.5, 1e3, 1.0 and -0.0 all fail with the range text rather than a kind
    // mismatch.
    case Kind::kFloat:
      break;
    default:
      ctx.mismatch(in, "integer");
      return false;
  }
  if (!fits || v < lo || v > hi) {
    ctx.fail("json: number is not an integer within range");
    return false;
  }
  *out = v;
  return true;
}

void decodeInt64(const Value& in, void* m, DecodeCtx& ctx) {
  std::int64_t v = 0;
  // Null or a failure leaves the member as it was.
  if (readInteger(in, std::numeric_limits<std::int64_t>::min(),
                  std::numeric_limits<std::int64_t>::max(), &v, ctx)) {
    *static_cast<std::int64_t*>(m) = v;
  }
}
void encodeInt64(const void* m, nlohmann::ordered_json& out) {
  out = *static_cast<const std::int64_t*>(m);
}
bool emptyInt64(const void* m) { return *static_cast<const std::int64_t*>(m) == 0; }

void decodeInt(const Value& in, void* m, DecodeCtx& ctx) {
  std::int64_t v = 0;
  // The narrowing cast cannot lose bits, because readInteger has already checked the value against
  // int's range.
  if (readInteger(in, std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), &v, ctx)) {
    *static_cast<int*>(m) = static_cast<int>(v);
  }
}
void encodeInt(const void* m, nlohmann::ordered_json& out) { out = *static_cast<const int*>(m); }
bool emptyInt(const void* m) { return *static_cast<const int*>(m) == 0; }

void decodeBool(const Value& in, void* m, DecodeCtx& ctx) {
  // Null leaves the bool as it was.
  if (in.kind == Kind::kNull) return;
  if (in.kind != Kind::kBool) return ctx.mismatch(in, "boolean");
  *static_cast<bool*>(m) = in.boolean;
}
void encodeBool(const void* m, nlohmann::ordered_json& out) { out = *static_cast<const bool*>(m); }
bool emptyBool(const void* m) { return !*static_cast<const bool*>(m); }

using StringMap = std::map<std::string, std::string>;

void decodeStringMap(const Value& in, void* m, DecodeCtx& ctx) {
  auto* map = static_cast<StringMap*>(m);
  // Null empties the map; otherwise existing entries stay and only the keys present are set.
  if (in.kind == Kind::kNull) return map->clear();
  if (in.kind != Kind::kObject) return ctx.mismatch(in, "object");
  // Like Go, entries are added to what the map holds; a null entry sets "".
  for (const Member& mem : in.members) {
    std::string& slot = (*map)[mem.key];
    // Cleared first because decodeString leaves its target alone on null, so a null entry yields
    // "". A failure is reported at the map's own path, with no key step.
    slot.clear();
    decodeString(mem.value, &slot, ctx);
    if (ctx.failed()) return;
  }
}
void encodeStringMap(const void* m, nlohmann::ordered_json& out) {
  out = nlohmann::ordered_json::object();
  // std::map iterates in key order, so {"k":"v","a":""} encodes as {"a":"","k":"v"}.
  for (const auto& [k, v] : *static_cast<const StringMap*>(m)) out[k] = v;
}
bool emptyStringMap(const void* m) { return static_cast<const StringMap*>(m)->empty(); }

}  // namespace

// These bindings give the Codec specialisations declared in the header their operations.
const CodecOps Codec<std::string>::kOps{&decodeString, &encodeString, &emptyString};
const CodecOps Codec<std::int64_t>::kOps{&decodeInt64, &encodeInt64, &emptyInt64};
const CodecOps Codec<int>::kOps{&decodeInt, &encodeInt, &emptyInt};
const CodecOps Codec<bool>::kOps{&decodeBool, &encodeBool, &emptyBool};
const CodecOps Codec<StringMap>::kOps{&decodeStringMap, &encodeStringMap, &emptyStringMap};

// Entry points.

base::Error decodeDocument(std::string_view data, void* target, const CodecOps& ops,
                           const DecodeOptions& options, KeyMatch match) {
  // nlohmann skips a byte order mark; Go's reader refuses it, and so do we.
  if (data.starts_with(kBom)) return base::Error::New("json: syntax error at byte offset 0");
  // The whole tree is built and checked before any member of *target is written.
  DomBuilder dom;
  try {
    nlohmann::json::sax_parse(data.begin(), data.end(), &dom, nlohmann::json::input_format_t::json,
                              /*strict=*/!options.allow_trailing_data,
                              /*ignore_comments=*/false);
  } catch (const std::exception&) {
    // The exception's text is not used, so no input reaches the error.
    return base::Error::New("json: the input could not be parsed");
  }
  // Checked first: a refused open stops the parse with done false and no parse_error.
  if (dom.too_deep()) return ErrJSONTooDeep();
  if (dom.syntax_error() || !dom.done()) {
    // The lexer counts the byte it failed on, so a failure at the end counts one past it.
    const std::size_t pos = dom.error_position();
    // {"id": has 6 bytes and fails at position 7, so it reads as a truncated input.
    if (pos > data.size()) return base::Error::New("unexpected end of JSON input");
    // The byte before the reported position is the one that stopped reading: {"id":"a",} fails at
    // 11 and is reported as 10, the '}'.
    return base::Error::New("json: syntax error at byte offset " +
                            std::to_string(pos == 0 ? 0 : pos - 1));
  }
  DecodeCtx ctx(options, match);
  try {
    ops.decode(dom.root(), target, ctx);
  } catch (const std::exception&) {
    return base::Error::New("json: the value could not be stored");
  }
  // A decode failure wins over trailing data: {"id":5} x reports the mismatch at id.
  if (ctx.failed()) return ctx.error();
  // Reached only after the value has decoded, so *target is already written.
  if (dom.trailing()) return ErrTrailingJSONData();
  return {};
}

nlohmann::ordered_json encodeValue(const void* value, const CodecOps& ops) {
  nlohmann::ordered_json out;
  ops.encode(value, out);
  return out;
}

std::string encodeCompact(const void* value, const CodecOps& ops) {
  // dump(-1) adds no white space and leaves non-ASCII text unescaped; the replace handler writes
  // invalid UTF-8 as U+FFFD instead of throwing.
  return encodeValue(value, ops)
      .dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace json_internal
}  // namespace dpwire
