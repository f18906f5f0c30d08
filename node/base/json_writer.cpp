/*
 * Turns text and structure into JSON in one growing string. AppendJsonString escapes each string.
 * JsonWriter keeps a stack of open containers, each counting its members, plus an after_key_ flag
 * that Key sets and the next value clears. beforeValue reads both to decide whether a comma and an
 * indented newline come first. Callers must follow each Key with one value and close containers in
 * the order they were opened; asserts check this in debug builds.
 */
#include "node/base/json_writer.h"

#include <cassert>

#include "node/base/utf8.h"

namespace base {

void AppendJsonString(std::string& out, std::string_view text, bool escape_html) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t start = 0;  // first byte not yet copied
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      const bool html = b == '<' || b == '>' || b == '&';
      // Bytes that need no escape are not copied one at a time: the run from start to i is
      // appended in one piece when an escape or the end is reached.
      if (b >= 0x20 && b != '"' && b != '\\' && !(html && escape_html)) {
        ++i;
        continue;
      }
      out.append(text.substr(start, i - start));
      switch (b) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          out += "\\u00";
          out += kHex[b >> 4];
          out += kHex[b & 0xF];
      }
      start = ++i;
      continue;
    }
    const DecodedRune d = DecodeRune(text, i);
    if (d.rune == kRuneError && d.size == 1) {
      out.append(text.substr(start, i - start));
      out += "\\ufffd";
      start = ++i;
      continue;
    }
    if (d.rune == 0x2028 || d.rune == 0x2029) {
      out.append(text.substr(start, i - start));
      out += d.rune == 0x2028 ? "\\u2028" : "\\u2029";
      i += d.size;
      start = i;
      continue;
    }
    i += d.size;
  }
  out.append(text.substr(start));
  out += '"';
}

void JsonWriter::newline(std::size_t depth) {
  if (indent_.empty()) return;
  out_ += '\n';
  for (std::size_t i = 0; i < depth; ++i) out_ += indent_;
}

void JsonWriter::beforeValue() {
  // Key has already written this member's comma and newline, so the value follows the colon
  // directly.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (stack_.empty()) return;
  Frame& f = stack_.back();
  assert(!f.object && "a value inside an object needs a Key first");
  // Every element after the first is preceded by a comma.
  if (f.count++ > 0) out_ += ',';
  newline(stack_.size());
}

void JsonWriter::Key(std::string_view key) {
  assert(!stack_.empty() && stack_.back().object && !after_key_);
  Frame& f = stack_.back();
  if (f.count++ > 0) out_ += ',';
  newline(stack_.size());
  AppendJsonString(out_, key, escape_html_);
  out_ += indent_.empty() ? ":" : ": ";
  after_key_ = true;
}

void JsonWriter::BeginObject() {
  beforeValue();
  out_ += '{';
  stack_.push_back(Frame{true});
}

void JsonWriter::BeginArray() {
  beforeValue();
  out_ += '[';
  stack_.push_back(Frame{false});
}

void JsonWriter::end(bool object) {
  assert(!stack_.empty() && stack_.back().object == object && !after_key_);
  // An empty container gets no newline, which yields {} and [] as Go writes them.
  const bool empty = stack_.back().count == 0;
  stack_.pop_back();
  // Taken after the pop, the depth puts the closing bracket at the indent of the line that opened
  // it.
  if (!empty) newline(stack_.size());
  out_ += object ? '}' : ']';
}

void JsonWriter::EndObject() { end(true); }
void JsonWriter::EndArray() { end(false); }

void JsonWriter::String(std::string_view v) {
  beforeValue();
  AppendJsonString(out_, v, escape_html_);
}

void JsonWriter::Int(std::int64_t v) {
  beforeValue();
  out_ += std::to_string(v);
}

void JsonWriter::Uint(std::uint64_t v) {
  beforeValue();
  out_ += std::to_string(v);
}

void JsonWriter::Bool(bool v) {
  beforeValue();
  out_ += v ? "true" : "false";
}

void JsonWriter::Null() {
  beforeValue();
  out_ += "null";
}

void JsonWriter::Field(std::string_view key, const std::vector<std::string>& v) {
  Key(key);
  BeginArray();
  for (const auto& s : v) String(s);
  EndArray();
}

}  // namespace base
