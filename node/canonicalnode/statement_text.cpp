#include "node/canonicalnode/statement_text.h"

#include <algorithm>
#include <functional>

#include "node/canonicalnode/errors.h"
#include "node/dpwire/canon.h"

namespace canonicalnode {
namespace {

const base::Error& errSetOrder() {
  static const base::Error err =
      base::Error::New("canonicalnode: set is not in canonical order (sorted, no duplicates)");
  return err;
}

}  // namespace

canon::canon(std::string_view kind) {
  b_.reserve(512);
  b_ += "velmo-korvex node-";
  b_ += kind;
  b_ += "-v1\ndomain: velmo.korvex.node.v1/";
  b_ += kind;
}

canon& canon::line(std::string_view key, std::string_view value) {
  if (err_) return *this;
  if (!dpwire::isCanonicalText(value)) {
    err_ = ErrNonCanonicalValue;
    return *this;
  }
  b_ += '\n';
  b_ += key;
  b_ += ": ";
  b_ += value;
  return *this;
}

canon& canon::num(std::string_view key, std::int64_t number) {
  if (err_) return *this;
  if (!dpwire::isCanonicalNumber(number)) {
    err_ = ErrNonCanonicalValue;
    return *this;
  }
  return line(key, std::to_string(number));
}

canon& canon::set(std::string_view key, const std::vector<std::string>& texts) {
  if (err_) return *this;
  if (texts.empty()) return line(key, "-");
  if (std::any_of(texts.begin(), texts.end(),
                  [](const std::string& e) { return !dpwire::isSetElement(e); })) {
    err_ = ErrNonCanonicalValue;
    return *this;
  }
  // A signer must sign exactly what it was shown, so an unsorted set is refused rather than
  // sorted into a statement that nobody saw.
  if (std::adjacent_find(texts.begin(), texts.end(), std::greater_equal<>()) != texts.end()) {
    err_ = errSetOrder();
    return *this;
  }
  std::string joined;
  for (const std::string& e : texts) {
    if (!joined.empty()) joined += ',';
    joined += e;
  }
  return line(key, joined);
}

base::Result<std::string> canon::bytes() const {
  if (err_) return err_;
  return b_;
}

std::string digest(std::string_view bytes) { return dpwire::Digest(bytes); }

}  // namespace canonicalnode
