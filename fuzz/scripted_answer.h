// One HTTP answer made of fuzz bytes, for the targets that feed what a server answers: the
// first byte picks the status (or no answer at all) and whether the server sent more than
// the request reads; the rest is the body. Test code only; values belong to one run.
#ifndef FUZZ_SCRIPTED_ANSWER_H_
#define FUZZ_SCRIPTED_ANSWER_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "node/base/context.h"
#include "node/base/error.h"
#include "node/httpclient/client.h"
#include "node/httpclient/fake_client.h"

namespace fuzz {

// Indexed by the low four bits of the first byte, so a seed written as text picks its
// status with a digit: '0' is 200, '1' is 404, '2' is 302, '3' is 500. 0 is no answer.
inline constexpr int kStatuses[16] = {200, 404, 302, 500, 503, 400, 403, 409,
                                      201, 204, 301, 429, 401, 418, 100, 0};
// Set in the first byte: the server sent more than the request's limit.
inline constexpr std::uint8_t kOverlongBit = 0x80;

struct ScriptedAnswer {
  int status = 200;       // 0: no answer came
  bool overlong = false;  // the body is the start of a longer one
  std::string body;
};

// An empty input is an empty 200 answer.
inline ScriptedAnswer ParseAnswer(const std::uint8_t* data, std::size_t size) {
  ScriptedAnswer a;
  if (size == 0) return a;
  a.status = kStatuses[data[0] & 0x0f];
  a.overlong = (data[0] & kOverlongBit) != 0;
  a.body.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
  return a;
}

// A client that gives every request the answer, the way a real one would: a body longer
// than the request's limit fails or comes back cut, as the request asks.
inline std::shared_ptr<httpclient::FakeClient> Answering(ScriptedAnswer a) {
  return std::make_shared<httpclient::FakeClient>(
      [a = std::move(a)](const base::Context&,
                         const httpclient::Request& req) -> base::Result<httpclient::Response> {
        if (a.status == 0) {
          return base::Error::WithCause("Get \"" + req.url + "\": connection refused",
                                        httpclient::ErrNoAnswer());
        }
        const bool over = a.overlong || a.body.size() > req.body_limit;
        if (!over) return httpclient::Response{a.status, a.body, false};
        if (req.overflow == httpclient::Overflow::kFail) {
          return base::Error::Http("answer is too large", a.status, "", httpclient::ErrTooLarge());
        }
        return httpclient::Response{
            a.status, a.body.substr(0, std::min(a.body.size(), req.body_limit)), true};
      });
}

// No byte below U+0020 and no DEL.
inline bool NoControls(std::string_view s) {
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

}  // namespace fuzz

#endif  // FUZZ_SCRIPTED_ANSWER_H_
