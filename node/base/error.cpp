/*
 * Builds and inspects Error values. Every constructor allocates a fresh Rep, so each call yields a
 * distinct identity, and Is walks the cause chain comparing Rep pointers, never texts.
 */
#include "node/base/error.h"

namespace base {

Error Error::New(std::string text) {
  auto rep = std::make_shared<Rep>();
  rep->text = std::move(text);
  return Error(std::move(rep));
}

// A sentinel is an ordinary new error; it acts as one only because callers keep a single copy and
// compare against it.
Error Error::Sentinel(std::string text) { return New(std::move(text)); }

Error Error::Wrap(std::string_view context, const Error& cause) {
  std::string text(context);
  text += ": ";
  text += cause.text();
  return WithCause(std::move(text), cause);
}

// Status and body are copied from the cause so they survive wrapping: Wrap of an Http error with
// status 503 still reports 503.
Error Error::WithCause(std::string text, const Error& cause) {
  auto rep = std::make_shared<Rep>();
  rep->text = std::move(text);
  rep->cause = cause.rep_;
  if (cause.rep_) {
    rep->http_status = cause.rep_->http_status;
    rep->http_body = cause.rep_->http_body;
  }
  return Error(std::move(rep));
}

Error Error::Http(std::string text, int status, std::string body) {
  auto rep = std::make_shared<Rep>();
  rep->text = std::move(text);
  rep->http_status = status;
  rep->http_body = std::move(body);
  return Error(std::move(rep));
}

Error Error::Http(std::string text, int status, std::string body, const Error& cause) {
  auto rep = std::make_shared<Rep>();
  rep->text = std::move(text);
  rep->cause = cause.rep_;
  rep->http_status = status;
  rep->http_body = std::move(body);
  return Error(std::move(rep));
}

const std::string& Error::text() const {
  static const std::string kEmpty;
  return rep_ ? rep_->text : kEmpty;
}

// The empty error has no cause and returns the empty error again.
Error Error::cause() const { return rep_ ? Error(rep_->cause) : Error(); }

int Error::http_status() const { return rep_ ? rep_->http_status : 0; }

const std::string& Error::http_body() const {
  static const std::string kEmpty;
  return rep_ ? rep_->http_body : kEmpty;
}

// The empty target matches only the empty error; otherwise Wrap(a, Wrap(b, s)).Is(s) follows two
// cause links to reach s's Rep.
bool Error::Is(const Error& target) const {
  if (!target.rep_) return rep_ == nullptr;
  for (const Rep* r = rep_.get(); r != nullptr; r = r->cause.get()) {
    if (r == target.rep_.get()) return true;
  }
  return false;
}

}  // namespace base
