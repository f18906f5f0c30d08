// Go-style formatting for the daemon's fixed texts and log lines ("Network %s: %s",
// "event=network state=%s reason=%q"), so each format is written in code exactly as the
// formats give it. Pure functions; any thread.
//
// Verbs: %s and %v a value plainly (an error as its text, an absent error as "<nil>", a map
// of texts as "map[k:v k2:v2]" in key order, a list as "[a b]"), %d a decimal integer, %o an
// integer in octal, %t true or false, %q a text quoted as Go's strconv.Quote, %w an error's
// text (the caller keeps the error attached as the cause), %% a percent sign. No flags or
// widths. A verb that does not fit its argument, a missing argument and extra arguments are
// written as Go writes them: "%!d(string=x)", "%!d(MISSING)", "%!(EXTRA int=1)".
#ifndef NODE_BASE_FORMAT_H_
#define NODE_BASE_FORMAT_H_

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "node/base/error.h"

namespace base {

// One argument; refers to the caller's value, so it lives only within the Format call.
class FormatArg {
 public:
  enum class Kind { kText, kInt, kUint, kBool, kError, kTextMap, kTextList };

  FormatArg(std::string_view v) : kind_(Kind::kText), text_(v) {}      // NOLINT
  FormatArg(const std::string& v) : kind_(Kind::kText), text_(v) {}    // NOLINT
  FormatArg(const char* v) : kind_(Kind::kText), text_(v ? v : "") {}  // NOLINT
  FormatArg(bool v) : kind_(Kind::kBool), bool_(v) {}                  // NOLINT
  template <std::signed_integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) FormatArg(T v)
      : kind_(Kind::kInt), int_(v) {}  // NOLINT
  template <std::unsigned_integral T>
  requires(!std::same_as<T, bool>) FormatArg(T v) : kind_(Kind::kUint), uint_(v) {}  // NOLINT
  FormatArg(const Error& v) : kind_(Kind::kError), error_(&v) {}                     // NOLINT
  FormatArg(const std::map<std::string, std::string>& v)
      : kind_(Kind::kTextMap), map_(&v) {}                                             // NOLINT
  FormatArg(const std::vector<std::string>& v) : kind_(Kind::kTextList), list_(&v) {}  // NOLINT

  Kind kind() const { return kind_; }

 private:
  friend std::string FormatArgs(std::string_view, std::initializer_list<FormatArg>);
  Kind kind_;
  std::string_view text_;
  union {
    std::int64_t int_;
    std::uint64_t uint_;
    bool bool_;
    const Error* error_;
    const std::map<std::string, std::string>* map_;
    const std::vector<std::string>* list_;
  };
};

std::string FormatArgs(std::string_view format, std::initializer_list<FormatArg> args);

template <typename... Args>
std::string Format(std::string_view format, const Args&... args) {
  return FormatArgs(format, {FormatArg(args)...});
}

}  // namespace base

#endif  // NODE_BASE_FORMAT_H_
