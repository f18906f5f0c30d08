#include "desktop/platform/display_text.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <vector>

namespace vk {
namespace {

const QChar kEllipsis(0x2026);
// Characters past the bound the boundary finder looks at, so a cut never falls inside a
// user-perceived character that goes on beyond it.
constexpr qsizetype kBoundaryContext = 16;

constexpr int kShortFrom = 15;
constexpr int kHead = 6;
constexpr int kTail = 4;

// The boundaries between the user-perceived characters of `text`, each the index just past
// one.
std::vector<qsizetype> characterEnds(const QString& text) {
  std::vector<qsizetype> ends;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
    ends.push_back(at);
  }
  return ends;
}

}  // namespace

QString boundedText(const QString& text, qsizetype bound) {
  if (text.size() <= bound) return text;
  // Only the text around the cut is segmented.
  const qsizetype window = std::min(text.size(), bound + kBoundaryContext);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData(), window);
  finder.setPosition(bound);
  const qsizetype cut =
      finder.isAtBoundary() ? bound : std::max<qsizetype>(0, finder.toPreviousBoundary());
  return text.left(cut) + kEllipsis;
}

QString shortID(const QString& value) {
  // An id from outside may be megabytes long: past a few dozen units only its two ends are
  // looked at (a character is never that long).
  constexpr qsizetype kEnd = 64;
  const QString head = value.size() > 2 * kEnd ? value.left(kEnd) : value;
  const QString tail = value.size() > 2 * kEnd ? value.right(kEnd) : value;
  // Cut between user-perceived characters, never inside one.
  const bool whole = head.size() == value.size();
  const std::vector<qsizetype> headEnds = characterEnds(head);
  const std::vector<qsizetype> tailEnds = whole ? headEnds : characterEnds(tail);
  if (whole && headEnds.size() < static_cast<std::size_t>(kShortFrom)) return value;
  const qsizetype headEnd =
      headEnds.size() >= static_cast<std::size_t>(kHead) ? headEnds[kHead - 1] : head.size();
  const qsizetype tailStart =
      tailEnds.size() > static_cast<std::size_t>(kTail) ? tailEnds[tailEnds.size() - kTail - 1] : 0;
  return head.left(headEnd) + QChar(0x2026) + tail.mid(tailStart);
}

}  // namespace vk
