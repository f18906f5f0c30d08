// Error values of the daemon: a fixed English text, an optional cause that stays attached,
// an optional sentinel identity that callers compare with Is, and, for answers that came
// over HTTP, the status and body. Values are immutable and cheap to copy; any thread.
#ifndef NODE_BASE_ERROR_H_
#define NODE_BASE_ERROR_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace base {

class [[nodiscard]] Error {
 public:
  // The empty error: no failure.
  Error() = default;

  // A new error with a fixed text.
  static Error New(std::string text);
  // A sentinel: an error whose identity callers compare with Is. Define each once, as a
  // function-local static or a namespace-scope constant, and return copies of it.
  static Error Sentinel(std::string text);
  // "context: <cause text>", keeping cause attached so Is sees through it.
  static Error Wrap(std::string_view context, const Error& cause);
  // An error with the given text that keeps cause attached (the %w form where the
  // cause's text is already part of text).
  static Error WithCause(std::string text, const Error& cause);
  // An error from an HTTP answer: text, status and (bounded by the caller) body.
  static Error Http(std::string text, int status, std::string body);
  // The same, keeping cause attached so Is sees through it (an answer that arrived but was
  // refused for a reason with a sentinel identity).
  static Error Http(std::string text, int status, std::string body, const Error& cause);

  bool ok() const { return rep_ == nullptr; }
  explicit operator bool() const { return rep_ != nullptr; }  // true when there IS an error

  const std::string& text() const;
  Error cause() const;
  int http_status() const;  // 0 when not from an HTTP answer
  const std::string& http_body() const;

  // True when this error or any error in its cause chain has target's identity.
  bool Is(const Error& target) const;

  friend bool operator==(const Error& a, const Error& b) { return a.rep_ == b.rep_; }

 private:
  struct Rep {
    std::string text;
    std::shared_ptr<const Rep> cause;
    int http_status = 0;
    std::string http_body;
  };
  explicit Error(std::shared_ptr<const Rep> rep) : rep_(std::move(rep)) {}
  std::shared_ptr<const Rep> rep_;
};

inline bool Is(const Error& err, const Error& target) { return err.Is(target); }

// A value or an error. Holds exactly one of the two.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Error err) : v_(std::move(err)) {}  // NOLINT: implicit by design

  bool ok() const { return std::holds_alternative<T>(v_); }
  const Error& error() const {
    static const Error kNone;
    return ok() ? kNone : std::get<Error>(v_);
  }
  T& value() & { return std::get<T>(v_); }
  const T& value() const& { return std::get<T>(v_); }
  T&& value() && { return std::get<T>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace base

#endif  // NODE_BASE_ERROR_H_
