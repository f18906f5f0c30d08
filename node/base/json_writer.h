// A JSON writer whose output matches Go's encoding/json byte for byte: MarshalIndent with
// an indent of two blanks (or Marshal, compact), keys in the order written, "{}" and "[]"
// for empty containers, and Go's string escapes. The daemon's files fix key order, indent
// and escapes, so they are written with this rather than a general JSON library. One
// writer belongs to one thread.
#ifndef NODE_BASE_JSON_WRITER_H_
#define NODE_BASE_JSON_WRITER_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// Appends text as a JSON string as Go writes it: \" and \\; \n \r \t; other controls
// below U+0020 as \u00XX; <, > and & as \u003c \u003e \u0026 when escape_html; U+2028 and
// U+2029 as \u2028 \u2029; each invalid UTF-8 byte as \ufffd; everything else as it is
// (slashes and non-ASCII characters unescaped).
void AppendJsonString(std::string& out, std::string_view text, bool escape_html = true);

class JsonWriter {
 public:
  // indent "" writes compact JSON (Go's Marshal); "  " is MarshalIndent(v, "", "  ").
  explicit JsonWriter(std::string indent = "  ", bool escape_html = true)
      : indent_(std::move(indent)), escape_html_(escape_html) {}

  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  // The key of the next member; only inside an object.
  void Key(std::string_view key);

  void String(std::string_view v);
  void Int(std::int64_t v);
  void Uint(std::uint64_t v);
  void Bool(bool v);
  void Null();

  // A member in one call. Leaving out empty members (Go's omitempty) is the caller's
  // choice: call these only for the members that are written.
  void Field(std::string_view key, std::string_view v) {
    Key(key);
    String(v);
  }
  void Field(std::string_view key, const char* v) {
    Key(key);
    String(v);
  }
  void Field(std::string_view key, bool v) {
    Key(key);
    Bool(v);
  }
  void Field(std::string_view key, std::int64_t v) {
    Key(key);
    Int(v);
  }
  void Field(std::string_view key, int v) {
    Key(key);
    Int(v);
  }
  // A list of texts ("[]" when empty).
  void Field(std::string_view key, const std::vector<std::string>& v);

  // The document so far; complete once every container is closed. Adds no final newline.
  const std::string& str() const { return out_; }
  std::string Take() { return std::move(out_); }
  // True when every container opened was closed and one value was written.
  bool Complete() const { return stack_.empty() && !out_.empty(); }

 private:
  struct Frame {
    bool object;
    int count = 0;
  };
  void beforeValue();
  void newline(std::size_t depth);
  void end(bool object);

  std::string indent_;
  bool escape_html_;
  std::string out_;
  std::vector<Frame> stack_;
  bool after_key_ = false;
};

}  // namespace base

#endif  // NODE_BASE_JSON_WRITER_H_
