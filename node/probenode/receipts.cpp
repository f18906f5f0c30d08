// Receipts: paging in the control plane's signed receipts after the cursor, counting them
// by verdict and keeping the newest summaries.
#include <algorithm>
#include <string>

#include "node/dpwire/probe_answers.h"
#include "node/dpwire/probe_ids.h"
#include "node/probenode/prober.h"

namespace probenode {
namespace {

// Pages taken per call; more arrive over later passes.
constexpr int kMaxPages = 50;

// A verdict matching none of these counts toward no total, though the caller still adds its work
// units and summary.
void count(ReceiptCounts& c, std::string_view verdict) {
  if (verdict == dpwire::kVerdictVerified) {
    ++c.Verified;
  } else if (verdict == dpwire::kVerdictNegativeCorroborated) {
    ++c.NegativeCorroborated;
  } else if (verdict == dpwire::kVerdictNegativeUncorroborated) {
    ++c.NegativeUncorroborated;
  } else if (verdict == dpwire::kVerdictNegativeContradicted) {
    ++c.NegativeContradicted;
  } else if (verdict == dpwire::kVerdictNegativeVoided) {
    ++c.NegativeVoided;
  }
}

// Copies only the fields the recent-receipts display and the state file keep.
ReceiptSummary summaryOf(const dpwire::ProbeReceipt& r) {
  ReceiptSummary s;
  s.Receipt = r.Receipt;
  s.Seq = r.Seq;
  s.Round = r.Round;
  s.Target = r.Target;
  s.Profile = r.Profile;
  s.ProbeType = r.ProbeType;
  s.Verdict = r.Verdict;
  s.WorkUnits = r.WorkUnits;
  s.KeyID = r.KeyID;
  s.IssuedAt = r.IssuedAt;
  return s;
}

}  // namespace

// Fetches one page after the cursor, then verifies each receipt and stops at the first failure.
// Any error discards the whole page. observe runs on success and failure alike, so the prober's
// flags follow the latest outcome.
base::Result<std::vector<dpwire::ProbeReceiptEnvelope>> Prober::GetAccountingReceipts(
    const base::Context& ctx, std::int64_t cursor) {
  dpwire::ReceiptPage page;
  base::Error err = do_(ctx, httpclient::Method::kGet, dpwire::kProbePath,
                        viewQuery(dpwire::kViewReceipts, node_, cursor), nullptr, &page);
  if (!err) {
    for (const dpwire::ProbeReceiptEnvelope& r : page.Receipts) {
      if ((err = verifyReceipt(&r))) break;
    }
  }
  observe(err);
  if (err) return err;
  return std::move(page.Receipts);
}

// Verify returns a set error when the signature does not check against the network's probe keys.
base::Error Prober::verifyReceipt(const dpwire::ProbeReceiptEnvelope* receipt) {
  if (receipt == nullptr) return unverifiedError("no receipt");
  if (receipt->Verify(*cfg_.Network.probeKeys)) return unverifiedError("receipt signature");
  if (receipt->Env != cfg_.Network.Env || receipt->Prober != node_) {
    return unverifiedError("receipt names another environment or prober");
  }
  return base::Error();
}

// The cursor is re-read under the lock for each page. The loop stops at the first empty page or
// after kMaxPages pages, leaving the rest for a later pass.
base::Error Prober::takeReceipts(const base::Context& ctx) {
  for (int i = 0; i < kMaxPages; ++i) {
    std::int64_t cursor;
    {
      std::lock_guard g(mu_);
      cursor = st_.ReceiptAfter;
    }
    base::Result<std::vector<dpwire::ProbeReceiptEnvelope>> page =
        GetAccountingReceipts(ctx, cursor);
    if (!page.ok()) return page.error();
    if (page->empty()) return base::Error();

    std::lock_guard g(mu_);
    std::int64_t prev = cursor;
    for (const dpwire::ProbeReceiptEnvelope& r : *page) {
      // Seq must rise strictly from the cursor, so a receipt equal to it also fails. Receipts
      // earlier on this page stay applied in memory but are not saved.
      if (r.Seq <= prev) {
        obs_.unverified = true;
        net_.Error = kCodeAnswerUnverified;
        return unverifiedError("receipts went back");
      }
      prev = r.Seq;
      st_.ReceiptAfter = r.Seq;
      count(st_.Receipts, r.Verdict);
      st_.WorkUnits += r.WorkUnits;
      st_.Recent.push_back(summaryOf(r));
      // Keeps the newest kMaxRecentReceipts, stored oldest first.
      if (st_.Recent.size() > kMaxRecentReceipts) {
        st_.Recent.erase(st_.Recent.begin(),
                         st_.Recent.end() - static_cast<std::ptrdiff_t>(kMaxRecentReceipts));
      }
    }
    // Saved once per page; on failure the progress stays in memory for the next write.
    if (base::Error err = saveLocked()) return stateError(err);
  }
  return base::Error();
}

std::vector<ReceiptSummary> Prober::RecentReceipts() const {
  std::lock_guard g(mu_);
  // A state file may hold more than it should; the display never shows more than the newest.
  const std::size_t n = std::min(st_.Recent.size(), kMaxRecentReceipts);
  // Reversed, so the newest comes first.
  return std::vector<ReceiptSummary>(st_.Recent.rbegin(),
                                     st_.Recent.rbegin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace probenode
