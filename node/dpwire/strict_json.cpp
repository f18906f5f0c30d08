#include "node/dpwire/strict_json.h"

#include <cstddef>
#include <exception>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

namespace dpwire {

const base::Error& ErrJSONKeyNotLowercase() {
  static const base::Error kErr =
      base::Error::Sentinel("JSON object key is not lowercase [a-z0-9_.-]");
  return kErr;
}

const base::Error& ErrDuplicateJSONKey() {
  static const base::Error kErr = base::Error::Sentinel("duplicate JSON object key");
  return kErr;
}

namespace {

bool isLowerKey(std::string_view key) {
  if (key.empty()) return false;
  for (char c : key) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// One nesting level of the walk; the parser already tells keys from values, so a frame only
// needs the keys its object has had.
struct Frame {
  bool is_object = false;
  std::set<std::string, std::less<>> keys;
};

// Sees one JSON value's tokens. Nesting past kMaxJSONDepth stops the parser at once, so a
// hostile run of "[" or "{\"a\":" costs at most kMaxJSONDepth frames and one pass over the
// bytes read so far.
class KeyWalker {
 public:
  KeyWalker() { frames_.reserve(4); }

  bool null() { return scalar(false); }
  bool boolean(bool) { return scalar(false); }
  bool number_integer(std::int64_t) { return scalar(true); }
  bool number_unsigned(std::uint64_t) { return scalar(true); }
  bool number_float(double, const std::string&) { return scalar(true); }
  bool string(std::string&) { return scalar(false); }
  bool binary(nlohmann::json::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(true); }
  bool key(std::string& k) {
    if (!isLowerKey(k)) {
      error_ = ErrJSONKeyNotLowercase();
      return false;
    }
    if (!frames_.back().keys.insert(k).second) {
      error_ = ErrDuplicateJSONKey();
      return false;
    }
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(false); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) {
    return false;
  }

  const base::Error& error() const { return error_; }
  bool too_deep() const { return too_deep_; }
  bool top_is_number() const { return top_is_number_; }

 private:
  bool scalar(bool is_number) {
    if (frames_.empty()) top_is_number_ = is_number;
    return true;
  }
  bool open(bool is_object) {
    if (frames_.size() >= static_cast<std::size_t>(kMaxJSONDepth)) {
      too_deep_ = true;
      return false;
    }
    frames_.push_back(Frame{is_object, {}});
    return true;
  }
  bool close() {
    frames_.pop_back();
    return true;
  }

  std::vector<Frame> frames_;
  base::Error error_;
  bool top_is_number_ = false;
  bool too_deep_ = false;
};

// A byte iterator that counts what the parser has consumed, so the walk can go on with the
// next value where the previous one ended.
class CountingIter {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIter(const char* p, std::size_t* consumed) : p_(p), consumed_(consumed) {}
  reference operator*() const { return *p_; }
  CountingIter& operator++() {
    ++p_;
    ++*consumed_;
    return *this;
  }
  CountingIter operator++(int) {
    CountingIter old = *this;
    ++*this;
    return old;
  }
  friend bool operator==(const CountingIter& a, const CountingIter& b) { return a.p_ == b.p_; }

 private:
  const char* p_;
  std::size_t* consumed_;
};

}  // namespace

base::Error checkKeys(std::string_view data) {
  std::size_t offset = 0;
  while (offset < data.size()) {
    const std::string_view rest = data.substr(offset);
    // The decoder refuses a byte order mark as a syntax error, so the walk ends there.
    if (rest.starts_with("\xEF\xBB\xBF")) return {};
    KeyWalker walker;
    std::size_t consumed = 0;
    bool complete = false;
    try {
      complete = nlohmann::json::sax_parse(
          CountingIter(rest.data(), &consumed), CountingIter(rest.data() + rest.size(), nullptr),
          &walker, nlohmann::json::input_format_t::json, /*strict=*/false,
          /*ignore_comments=*/false);
    } catch (const std::exception&) {
      return {};
    }
    if (walker.error()) return walker.error();
    // Past the first value the strict decoder refuses whatever follows as trailing data, so
    // only a first value too deep is worth its own error.
    if (walker.too_deep()) return offset == 0 ? ErrJSONTooDeep() : base::Error{};
    if (!complete) return {};
    if (walker.top_is_number()) {
      // The lexer ends a number by reading one byte past it. When that read hit the end,
      // at most one byte is left, too little to hold a key.
      if (consumed >= rest.size()) return {};
      --consumed;
    }
    offset += consumed;
  }
  return {};
}

}  // namespace dpwire
