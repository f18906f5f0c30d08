#include "node/dpwire/accounting.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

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

// A fixed set of metric names, looked up with one probe and one comparison: a name's slot
// is a hash of its length and three of its bytes, and no two names of a set share a slot
// (the constructor refuses to build such a table at compile time).
class metricSet {
 public:
  template <std::size_t N>
  constexpr explicit metricSet(const std::array<std::string_view, N>& names) {
    for (std::string_view name : names) {
      if (name.size() < kMinSize || !slots_[slotOf(name)].empty()) {
        throw "metric names must be long enough and have slots of their own";
      }
      slots_[slotOf(name)] = name;
    }
  }
  constexpr bool contains(std::string_view name) const {
    return name.size() >= kMinSize && slots_[slotOf(name)] == name;
  }

 private:
  static constexpr std::size_t kMinSize = 4;
  static constexpr std::size_t kSlots = 64;
  static constexpr std::size_t slotOf(std::string_view name) {
    const std::size_t n = name.size();
    auto byte = [&](std::size_t i) {
      return static_cast<std::size_t>(static_cast<unsigned char>(name[i]));
    };
    return (n ^ (byte(0) * 2) ^ byte(n - 2) ^ byte(n - 4)) % kSlots;
  }
  std::array<std::string_view, kSlots> slots_{};
};

constexpr metricSet kGaugeSet(gaugeMetrics);
constexpr metricSet kCounterSet(counterMetrics);

// A row taken apart without copying: where its five separators are, and its two numbers.
struct rowView {
  std::array<std::size_t, kRowFields - 1> colon{};
  std::int64_t shard = kWholeSpace;
  std::int64_t value = 0;
};

enum rowField : std::size_t { kApp, kProfile, kShard, kWindow, kMetric, kValue };

std::string_view field(std::string_view row, const rowView& v, std::size_t k) {
  const std::size_t start = k == 0 ? 0 : v.colon[k - 1] + 1;
  const std::size_t end = k == kValue ? row.size() : v.colon[k];
  return row.substr(start, end - start);
}

// The first ':' of text at or after start, or text.size(). Eight bytes at a time: x has a
// zero byte where the word has a ':', and the lowest byte the zero-byte test marks is
// always a true one (a false mark needs a borrow from a lower zero byte).
std::size_t nextColon(std::string_view text, std::size_t start) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kColons = 0x3a3a3a3a3a3a3a3aULL;
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    for (; start + 8 <= text.size(); start += 8) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + start, 8);
      const std::uint64_t x = word ^ kColons;
      const std::uint64_t marks = (x - kOnes) & ~x & kHighs;
      if (marks != 0) return start + static_cast<std::size_t>(std::countr_zero(marks)) / 8;
    }
  }
  while (start < text.size() && text[start] != ':') ++start;
  return start;
}

// Finds the separators after field from (those before it are already in v). False unless
// the row has exactly six fields.
bool splitRow(std::string_view row, std::size_t from, rowView& v) {
  std::size_t start = from == 0 ? 0 : v.colon[from - 1] + 1;
  for (std::size_t k = from; k < kValue; ++k) {
    v.colon[k] = nextColon(row, start);
    if (v.colon[k] == row.size()) return false;
    start = v.colon[k] + 1;
  }
  return nextColon(row, start) == row.size();
}

// The row rules in their order, for the fields from `from` on. The fields before it are
// the same bytes as those of a row already checked (v holds that row's separators and
// numbers), so their rules hold and are not judged again. Returns the failing rule's text,
// or an empty view when the row is valid; no allocation either way, since a summary may
// hold 20000 rows.
std::string_view checkRow(std::string_view row, std::size_t from, rowView& v) {
  if (!splitRow(row, from, v)) return kErrRowFields;
  if (from <= kProfile &&
      (!appPattern.Match(field(row, v, kApp)) || !profilePattern.Match(field(row, v, kProfile)))) {
    return kErrRowSpace;
  }
  if (from <= kShard) {
    const std::string_view shard = field(row, v, kShard);
    v.shard = shard == "-" ? kWholeSpace : WireIntOrMinusOne(shard);
    if (shard != "-" && (v.shard < 0 || v.shard > kMaxAccountingShard)) return kErrRowShard;
  }
  const std::string_view window = field(row, v, kWindow);
  if (from <= kMetric) {
    // The metric is judged before the window, so an unknown window with a gauge metric
    // reports the metric: any window but "current" expects a counter.
    const std::string_view metric = field(row, v, kMetric);
    const bool known_metric =
        window == kCurrentWindow ? kGaugeSet.contains(metric) : kCounterSet.contains(metric);
    if (!known_metric) return kErrRowMetric;
  }
  if (from <= kWindow) {
    if (!contains(kWindows, window)) return kErrRowWindow;
    if (window == kLifetimeWindow && v.shard != kWholeSpace) return kErrRowLifetimeShard;
  }
  v.value = WireIntOrMinusOne(field(row, v, kValue));
  if (v.value <= 0) return kErrRowValue;
  return {};
}

// How many leading bytes a and b share, compared eight at a time.
std::size_t commonPrefix(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= n; i += 8) {
      std::uint64_t x;
      std::uint64_t y;
      std::memcpy(&x, a.data() + i, 8);
      std::memcpy(&y, b.data() + i, 8);
      if (x != y) return i + static_cast<std::size_t>(std::countr_zero(x ^ y)) / 8;
    }
  }
  while (i < n && a[i] == b[i]) ++i;
  return i;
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
  if (std::string_view err = checkRow(row, kApp, v); !err.empty()) {
    return base::Error::New(std::string(err));
  }
  return AccountingRow{
      .App = std::string(field(row, v, kApp)),
      .Profile = std::string(field(row, v, kProfile)),
      .Shard = v.shard,
      .Window = std::string(field(row, v, kWindow)),
      .Metric = std::string(field(row, v, kMetric)),
      .Value = v.value,
  };
}

base::Result<std::string> Accounting::Canonical() const {
  if (!headerValid(*this)) return base::Error::New(std::string(kErrMalformed));

  canon c = newCanon("accounting", "core");
  c.line("node", Node).line("env", Env).num("hour", Hour).num("since", Since);
  c.num("issued_at", IssuedAt);
  if (Rows.empty()) return std::move(c.line("rows", "-")).bytes();
  std::size_t size = 0;
  for (const std::string& row : Rows) size += row.size() + 1;
  c.reserve(size + 8);
  base::Result<std::string> head = std::move(c).bytes();
  if (!head.ok()) return head;
  std::string text = std::move(*head);
  text += "\nrows: ";
  rowView v;
  for (std::size_t i = 0; i < Rows.size(); ++i) {
    // Each row's bytes live in an allocation of their own; asking for a later row's now
    // keeps the walk from waiting on memory at every row.
    if (i + kRowsAhead < Rows.size()) prefetchText(Rows[i + kRowsAhead]);
    const std::string_view row = Rows[i];
    // Sorted rows share their leading fields with the row before, most often the space,
    // the shard and the window: those fields were checked with that row.
    std::size_t from = kApp;
    bool ascending = true;
    if (i > 0) {
      const std::string_view prev = Rows[i - 1];
      const std::size_t common = commonPrefix(prev, row);
      ascending = common < row.size() &&
                  (common == prev.size() || static_cast<unsigned char>(prev[common]) <
                                                static_cast<unsigned char>(row[common]));
      while (from < kValue && v.colon[from] < common) ++from;
    }
    if (std::string_view err = checkRow(row, from, v); !err.empty()) {
      return base::Error::New(std::string(err));
    }
    if (!ascending) return base::Error::New(std::string(kErrUnsorted));
    // A valid row holds neither "," nor " " and is never "-", so it is written as it is,
    // checked once.
    if (i > 0) text += ',';
    text += row;
  }
  return text;
}

base::Error VerifyAccounting(const SignedAccounting& summary) {
  base::Result<PublicKey> key = NodeKey(summary.Node);
  if (!key.ok()) return key.error();
  return VerifyObject(summary, *key, summary.Sig);
}

}  // namespace dpwire
