// The JSON codec of wire records: a record lists its JSON keys once, in a member template
// Fields(v), and that one list drives decoding (DecodeJSON here, DecodeStrictJSON in
// strict_json.h) and encoding (EncodeJSON). Pure functions over caller-owned values; any thread.
//
// Writing a record:
//
//   struct Hint {
//     std::string Lease;
//     std::int64_t ServerTime = 0;
//     std::vector<std::int64_t> Missing;
//     template <class V>
//     void Fields(V& v) {
//       v.Field("lease", Lease, kOmitEmpty);
//       v.Field("server_time", ServerTime, kOmitEmpty);
//       v.Field("missing", Missing, kOmitEmpty);
//     }
//   };
//
// - Keys are string literals, listed in the order the JSON is written.
// - Fields only calls v.Field (or the Fields of an embedded record, see below) and has no
//   other effect: encoding calls it on a const record through const_cast and never writes.
// - Embedding (Go's anonymous struct field): calling Inner.Fields(v) from inside Fields puts
//   Inner's keys flat into this object, e.g. an envelope: v.Field("v", V); Record.Fields(v);
//   v.Field("sig", Sig);
// - Member types: std::string, std::int64_t, int, bool, records (anything with Fields),
//   std::vector<T>, std::optional<T> and std::map<std::string, std::string>, nested freely.
//   Other types fail to compile (no json_internal::Codec).
//
// Decoding follows Go's encoding/json:
// - Each JSON key in document order picks the field whose key is equal, else the first whose
//   key is equal ignoring ASCII letter case; a repeated key overwrites, so the later wins.
//   Keys that match no field are skipped unless refused by DecodeOptions.
// - A missing key leaves the member as it was. JSON null leaves a string, integer, bool or
//   record as it was, clears a vector or map and resets an optional.
// - A vector is replaced by the list's elements (each decoded into a default T); a record or
//   an engaged optional is decoded into (fields not in the JSON keep their values).
// - Integers must be JSON integers within the member's range: 1.5, 1e3, -0.0 and 2^63 (or,
//   for int, anything outside 32 bits) are refused, never converted.
// - Any other kind mismatch is an error. Values may nest at most kMaxJSONDepth deep.
// - Error texts name the field path ("at items[1].name") and never quote the input beyond a
//   cleaned, bounded unknown key; a syntax error is "unexpected end of JSON input" or
//   "json: syntax error at byte offset N", N being the byte where reading stopped. Invalid
//   UTF-8 and lone surrogate escapes are syntax errors.
// - On error *target may be partly written; the caller must not use it.
//
// Encoding is compact, keys in field order; kOmitEmpty leaves a member out when it is "",
// 0, false, an empty vector or map, or nullopt (a record is never empty). Without kOmitEmpty
// an empty vector is [], an empty map {} and nullopt null. Invalid UTF-8 in a string is
// written as U+FFFD. Escapes are nlohmann's (<, > and & stay as they are), the same JSON as
// Go's json.Marshal but not the same bytes; files whose bytes matter use base's JSON writer.
#ifndef NODE_DPWIRE_JSON_FIELDS_H_
#define NODE_DPWIRE_JSON_FIELDS_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "node/base/error.h"

namespace dpwire {

// Options of one field, combined with |.
enum FieldOption : unsigned {
  kOmitEmpty = 1u << 0,  // leave the key out when encoding an empty value (Go's omitempty)
};

// Deepest nesting of arrays and objects a decoded value may have.
inline constexpr int kMaxJSONDepth = 64;

struct DecodeOptions {
  // Refuse a key that matches no field, at any depth (Go's DisallowUnknownFields).
  bool refuse_unknown_keys = false;
  // Read the first JSON value and ignore whatever follows it (Go's Decoder.Decode).
  // Otherwise only white space may follow, else ErrTrailingJSONData.
  bool allow_trailing_data = false;
};

// Sentinel: "trailing data after JSON value".
const base::Error& ErrTrailingJSONData();

// Sentinel: "json: value nested deeper than 64 levels" (kMaxJSONDepth).
const base::Error& ErrJSONTooDeep();

namespace json_internal {

struct Value;      // one parsed JSON value (json_fields.cpp)
class DecodeCtx;   // options, key path and first error of one decoding
class FieldTable;  // the visitor that Fields(v) fills

// How one member type is read and written; member points at the C++ member.
struct CodecOps {
  void (*decode)(const Value& in, void* member, DecodeCtx& ctx);
  void (*encode)(const void* member, nlohmann::ordered_json& out);
  bool (*empty)(const void* member);
};

template <class T>
struct Codec;  // specialised below and in json_fields.cpp

class FieldTable {
 public:
  struct Entry {
    std::string_view key;
    void* member;
    const CodecOps* ops;
    unsigned options;
  };

  template <class M>
  void Field(std::string_view key, M& member, unsigned options = 0) {
    entries_.push_back(Entry{key, &member, &Codec<M>::kOps, options});
  }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

template <class T>
concept Record = requires(T& record, FieldTable& table) {
  record.Fields(table);
};

using FieldsFn = void (*)(void* record, FieldTable& table);
void decodeRecord(const Value& in, void* record, FieldsFn fields, DecodeCtx& ctx);
void encodeRecord(const void* record, FieldsFn fields, nlohmann::ordered_json& out);
bool neverEmpty(const void* member);

template <Record T>
struct Codec<T> {
  static void fields(void* r, FieldTable& t) { static_cast<T*>(r)->Fields(t); }
  static void decode(const Value& in, void* m, DecodeCtx& c) { decodeRecord(in, m, &fields, c); }
  static void encode(const void* m, nlohmann::ordered_json& out) { encodeRecord(m, &fields, out); }
  static constexpr CodecOps kOps{&decode, &encode, &neverEmpty};
};

struct ListOps {
  std::size_t (*size)(const void* list);
  void (*reset)(void* list, std::size_t n);  // n default elements
  void* (*at)(void* list, std::size_t i);
  const CodecOps* item;
};
void decodeList(const Value& in, void* list, const ListOps& ops, DecodeCtx& ctx);
void encodeList(const void* list, const ListOps& ops, nlohmann::ordered_json& out);

template <class T>
struct Codec<std::vector<T>> {
  static_assert(!std::is_same_v<T, bool>, "std::vector<bool> has no addressable elements");
  using L = std::vector<T>;
  static std::size_t size(const void* l) { return static_cast<const L*>(l)->size(); }
  static void reset(void* l, std::size_t n) {
    static_cast<L*>(l)->clear();
    static_cast<L*>(l)->resize(n);
  }
  static void* at(void* l, std::size_t i) { return &(*static_cast<L*>(l))[i]; }
  static constexpr ListOps kList{&size, &reset, &at, &Codec<T>::kOps};
  static void decode(const Value& in, void* m, DecodeCtx& c) { decodeList(in, m, kList, c); }
  static void encode(const void* m, nlohmann::ordered_json& out) { encodeList(m, kList, out); }
  static bool empty(const void* m) { return size(m) == 0; }
  static constexpr CodecOps kOps{&decode, &encode, &empty};
};

struct OptionalOps {
  bool (*has)(const void* opt);
  void* (*emplace)(void* opt);  // engages a default value when empty; returns the value
  void (*reset)(void* opt);
  const void* (*get)(const void* opt);
  const CodecOps* value;
};
void decodeOptional(const Value& in, void* opt, const OptionalOps& ops, DecodeCtx& ctx);
void encodeOptional(const void* opt, const OptionalOps& ops, nlohmann::ordered_json& out);

template <class T>
struct Codec<std::optional<T>> {
  using O = std::optional<T>;
  static bool has(const void* o) { return static_cast<const O*>(o)->has_value(); }
  static void* emplace(void* o) {
    auto* opt = static_cast<O*>(o);
    if (!opt->has_value()) opt->emplace();
    return &**opt;
  }
  static void reset(void* o) { static_cast<O*>(o)->reset(); }
  static const void* get(const void* o) { return &**static_cast<const O*>(o); }
  static constexpr OptionalOps kOptional{&has, &emplace, &reset, &get, &Codec<T>::kOps};
  static void decode(const Value& in, void* m, DecodeCtx& c) {
    decodeOptional(in, m, kOptional, c);
  }
  static void encode(const void* m, nlohmann::ordered_json& out) {
    encodeOptional(m, kOptional, out);
  }
  static bool empty(const void* m) { return !has(m); }
  static constexpr CodecOps kOps{&decode, &encode, &empty};
};

// Scalars and the string map; their operations live in json_fields.cpp.
template <>
struct Codec<std::string> {
  static const CodecOps kOps;
};
template <>
struct Codec<std::int64_t> {
  static const CodecOps kOps;
};
template <>
struct Codec<int> {
  static const CodecOps kOps;
};
template <>
struct Codec<bool> {
  static const CodecOps kOps;
};
template <>
struct Codec<std::map<std::string, std::string>> {
  static const CodecOps kOps;
};

enum class KeyMatch { kGo, kExact };
base::Error decodeDocument(std::string_view data, void* target, const CodecOps& ops,
                           const DecodeOptions& options, KeyMatch match);
nlohmann::ordered_json encodeValue(const void* value, const CodecOps& ops);
std::string encodeCompact(const void* value, const CodecOps& ops);

}  // namespace json_internal

// Lenient decoding (Go's json.Unmarshal, or Decoder.Decode with the options) of data into
// *target, which must not be null.
template <class T>
base::Error DecodeJSON(std::string_view data, T* target, const DecodeOptions& options = {}) {
  return json_internal::decodeDocument(data, target, json_internal::Codec<T>::kOps, options,
                                       json_internal::KeyMatch::kGo);
}

// The compact JSON text of value.
template <class T>
std::string EncodeJSON(const T& value) {
  return json_internal::encodeCompact(&value, json_internal::Codec<T>::kOps);
}

// The same as a JSON value, keys in field order, for composing bodies.
template <class T>
nlohmann::ordered_json EncodeJSONValue(const T& value) {
  return json_internal::encodeValue(&value, json_internal::Codec<T>::kOps);
}

}  // namespace dpwire

#endif  // NODE_DPWIRE_JSON_FIELDS_H_
