#include "node/dpwire/accounting.h"

#include <algorithm>
#include <array>

#include "node/dpwire/canon.h"
#include "node/dpwire/keys.h"
#include "node/dpwire/patterns.h"

namespace dpwire {
namespace {

constexpr std::int64_t kHourSeconds = 3600;
constexpr std::size_t kRowFields = 6;

constexpr std::string_view kErrRowFields = "accounting row must have six fields";
constexpr std::string_view kErrRowSpace = "accounting row names a malformed space";
constexpr std::string_view kErrRowShard = "accounting row shard is malformed";
constexpr std::string_view kErrRowMetric = "accounting row names an unknown metric for its window";
constexpr std::string_view kErrRowWindow = "accounting row names an unknown window";
constexpr std::string_view kErrRowLifetimeShard =
    "lifetime accounting is per space, never per shard";
constexpr std::string_view kErrRowValue =
    "accounting row value must be a positive canonical integer";
constexpr std::string_view kErrMalformed = "accounting summary is malformed";
constexpr std::string_view kErrUnsorted = "accounting rows must be sorted and unique";

constexpr std::string_view kCurrentWindow = "current";
constexpr std::string_view kLifetimeWindow = "lifetime";
constexpr std::array<std::string_view, 5> kWindows = {kCurrentWindow, "today", "7d", "30d",
                                                      kLifetimeWindow};

// Metrics of the window "current": what the relay holds right now.
constexpr std::array<std::string_view, 4> gaugeMetrics = {"deliveries", "uploads", "payload_bytes",
                                                          "chunks"};
// Metrics of the windows that count over a period.
constexpr std::array<std::string_view, 24> counterMetrics = {
    "deliveries_admitted",  "bytes_admitted",     "chunks_admitted",       "deliveries_acked",
    "deliveries_expired",   "deliveries_revoked", "deliveries_purged",     "uploads_failed",
    "bytes_deleted_ack",    "bytes_deleted_ttl",  "bytes_deleted_revoke",  "bytes_deleted_purge",
    "bytes_deleted_upload", "bytes_served",       "chunks_served",         "bytes_transferred",
    "deliveries_received",  "bytes_received",     "deliveries_handed_off", "bytes_handed_off",
    "readers_admitted",     "readers_completed",  "readers_revoked",       "readers_expired",
};

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& table, std::string_view value) {
  return std::find(table.begin(), table.end(), value) != table.end();
}

// A row taken apart without copying: the views point into the row text.
struct rowView {
  std::string_view app;
  std::string_view profile;
  std::int64_t shard = kWholeSpace;
  std::string_view window;
  std::string_view metric;
  std::int64_t value = 0;
};

// The first ':' of text at or after start, or text.size(). Fields are short, so a plain
// loop beats a call to memchr for each.
std::size_t nextColon(std::string_view text, std::size_t start) {
  while (start < text.size() && text[start] != ':') ++start;
  return start;
}

// The row rules in their order. Returns the failing rule's text, or an empty view when the
// row is valid; no allocation either way, since a summary may hold 20000 rows.
std::string_view parseRow(std::string_view row, rowView& out) {
  std::array<std::string_view, kRowFields> f;
  std::size_t start = 0;
  for (std::size_t n = 0; n < kRowFields; ++n) {
    const std::size_t end = nextColon(row, start);
    f[n] = row.substr(start, end - start);
    if ((end == row.size()) != (n == kRowFields - 1)) return kErrRowFields;
    start = end + 1;
  }
  out.app = f[0];
  out.profile = f[1];
  std::string_view shard = f[2];
  out.window = f[3];
  out.metric = f[4];
  std::string_view value = f[5];

  if (!appPattern.Match(out.app) || !profilePattern.Match(out.profile)) return kErrRowSpace;

  if (shard == "-") {
    out.shard = kWholeSpace;
  } else {
    out.shard = WireIntOrMinusOne(shard);
    if (out.shard < 0 || out.shard > kMaxAccountingShard) return kErrRowShard;
  }

  // The metric is judged before the window, so an unknown window with a gauge metric
  // reports the metric: any window but "current" expects a counter.
  bool known_metric = out.window == kCurrentWindow ? contains(gaugeMetrics, out.metric)
                                                   : contains(counterMetrics, out.metric);
  if (!known_metric) return kErrRowMetric;
  if (!contains(kWindows, out.window)) return kErrRowWindow;
  if (out.window == kLifetimeWindow && out.shard != kWholeSpace) return kErrRowLifetimeShard;

  out.value = WireIntOrMinusOne(value);
  if (out.value <= 0) return kErrRowValue;
  return {};
}

constexpr std::size_t kRowsAhead = 8;

void prefetchText(const std::string& text) {
  __builtin_prefetch(text.data());
  __builtin_prefetch(text.data() + text.size() - 1);
}

bool isHourStart(std::int64_t t) {
  return t >= 0 && t <= kMaxCanonicalNumber && t % kHourSeconds == 0;
}

bool headerValid(const Accounting& a) {
  return hexIDPattern.Match(a.Node) && IsEnv(a.Env) && isHourStart(a.Hour) &&
         isHourStart(a.Since) && a.Since <= a.Hour && a.IssuedAt >= a.Hour &&
         a.IssuedAt < a.Hour + kHourSeconds && a.Rows.size() <= kMaxAccountingRows;
}

}  // namespace

base::Result<AccountingRow> ParseAccountingRow(std::string_view row) {
  rowView v;
  if (std::string_view err = parseRow(row, v); !err.empty()) {
    return base::Error::New(std::string(err));
  }
  return AccountingRow{
      .App = std::string(v.app),
      .Profile = std::string(v.profile),
      .Shard = v.shard,
      .Window = std::string(v.window),
      .Metric = std::string(v.metric),
      .Value = v.value,
  };
}

base::Result<std::string> Accounting::Canonical() const {
  if (!headerValid(*this)) return base::Error::New(std::string(kErrMalformed));

  canon c = newCanon("accounting", "core");
  c.line("node", Node).line("env", Env).num("hour", Hour).num("since", Since);
  if (Rows.empty()) {
    c.num("issued_at", IssuedAt).line("rows", "-");
    return std::move(c).bytes();
  }
  std::size_t size = 0;
  for (const std::string& row : Rows) size += row.size() + 1;
  c.num("issued_at", IssuedAt).reserve(size + 8);
  base::Result<std::string> head = std::move(c).bytes();
  if (!head.ok()) return head;
  std::string text = std::move(*head);
  text += "\nrows: ";
  for (std::size_t i = 0; i < Rows.size(); ++i) {
    // Each row's bytes live in an allocation of their own; asking for a later row's now
    // keeps the walk from waiting on memory at every row.
    if (i + kRowsAhead < Rows.size()) prefetchText(Rows[i + kRowsAhead]);
    rowView v;
    if (std::string_view err = parseRow(Rows[i], v); !err.empty()) {
      return base::Error::New(std::string(err));
    }
    if (i > 0 && !(Rows[i - 1] < Rows[i])) return base::Error::New(std::string(kErrUnsorted));
    // A valid row holds neither "," nor " " and is never "-", so it is written as it is,
    // checked once.
    if (i > 0) text += ',';
    text += Rows[i];
  }
  return text;
}

base::Error VerifyAccounting(const SignedAccounting& summary) {
  base::Result<PublicKey> key = NodeKey(summary.Node);
  if (!key.ok()) return key.error();
  return VerifyObject(summary, *key, summary.Sig);
}

}  // namespace dpwire
