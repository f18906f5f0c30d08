// The shapes of the probe service's answers (report answer, receipt page,
// {"prober": …}, {"assignments": …}) under strict decoding, and a refusal body through the
// bounding that every refusal text passes. Beyond not crashing: what decodes re-encodes to
// an answer that decodes again, and a refusal's text and code stay short and clean.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/scripted_answer.h"
#include "node/dpwire/error_body.h"
#include "node/dpwire/json_fields.h"
#include "node/dpwire/probe_answers.h"
#include "node/dpwire/strict_json.h"
#include "node/probenode/errors.h"

namespace {

template <class T>
void roundTrip(std::string_view in) {
  T v;
  if (dpwire::DecodeStrictJSON(in, &v)) return;
  T again;
  if (dpwire::DecodeStrictJSON(dpwire::EncodeJSON(v), &again)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  roundTrip<dpwire::ReportAnswer>(in);
  roundTrip<dpwire::ReceiptPage>(in);
  roundTrip<dpwire::ProberAnswer>(in);
  roundTrip<dpwire::AssignmentsAnswer>(in);
  roundTrip<dpwire::ReportRequest>(in);

  base::Result<dpwire::ErrorBody> body = dpwire::ParseErrorBody(in);
  if (body.ok()) {
    base::Error err = probenode::wireError(502, *body);
    if (err.text().size() > 100 || !fuzz::NoControls(err.text())) std::abort();
    std::optional<probenode::WireRefusal> back = probenode::asWireError(err);
    if (!back || back->status != 502 || back->body.Code.size() > probenode::kMaxCodeBytes ||
        back->body.Error.size() > 210 || !fuzz::NoControls(back->body.Error)) {
      std::abort();
    }
    if (probenode::isCodeToken(body->Code) && back->body.Code != body->Code) std::abort();
  }
  return 0;
}
