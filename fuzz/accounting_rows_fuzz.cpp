// A relay's accounting rows on arbitrary bytes, one row a line. The summary's text judges a
// row only from the first field that differs from the row before; it must reach the verdict
// (and the first error) that judging every row whole and then its order gives, and write the
// rows as they came. A difference aborts.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "node/dpwire/accounting.h"

namespace {

constexpr std::int64_t kHour = 1767225600;

// The verdict from each row alone: the first row's error, else the first pair out of order.
std::string expectedError(const std::vector<std::string>& rows) {
  if (rows.size() > dpwire::kMaxAccountingRows) return "accounting summary is malformed";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    base::Result<dpwire::AccountingRow> row = dpwire::ParseAccountingRow(rows[i]);
    if (!row.ok()) return row.error().text();
    if (i > 0 && !(rows[i - 1] < rows[i])) return "accounting rows must be sorted and unique";
  }
  return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  dpwire::Accounting a;
  a.Node = "0x" + std::string(64, 'a');
  a.Env = "staging";
  a.Hour = a.Since = a.IssuedAt = kHour;
  std::string joined;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    a.Rows.emplace_back(text.substr(start, end - start));
    if (!joined.empty()) joined += ',';
    joined += a.Rows.back();
    start = end + 1;
  }

  const std::string want = expectedError(a.Rows);
  base::Result<std::string> got = a.Canonical();
  if (!want.empty()) {
    if (got.ok() || got.error().text() != want) std::abort();
    return 0;
  }
  if (!got.ok()) std::abort();
  const std::string tail = "\nrows: " + (a.Rows.empty() ? std::string("-") : joined);
  if (got->size() < tail.size() ||
      got->compare(got->size() - tail.size(), tail.size(), tail) != 0) {
    std::abort();
  }
  return 0;
}
