#include "desktop/core/launch_guard.h"

#include <algorithm>
#include <tuple>

namespace vk {
namespace {

constexpr std::size_t kLogPathLimit = 199;

// The length of the UTF-8 sequence at `text[i]`, or 0 when the bytes there are not one.
std::size_t sequenceLength(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b = byte(i);
  std::size_t length = 0;
  unsigned char min = 0x80, max = 0xBF;
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    if (b == 0xE0) min = 0xA0;  // overlong
    if (b == 0xED) max = 0x9F;  // surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    if (b == 0xF0) min = 0x90;  // overlong
    if (b == 0xF4) max = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < min || byte(i + 1) > max) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

bool LaunchGuard::older(const Instance& a, const Instance& b) {
  // std::optional orders none before every value: an unknown launch is the oldest possible.
  return std::tie(a.launched, a.pid) < std::tie(b.launched, b.pid);
}

std::optional<Instance> LaunchGuard::oldest(const std::vector<Instance>& list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    const bool beaten = std::any_of(list.begin() + static_cast<std::ptrdiff_t>(i) + 1, list.end(),
                                    [&](const Instance& later) { return older(later, list[i]); });
    if (!beaten) return list[i];
  }
  return std::nullopt;
}

Decision LaunchGuard::decide(const Instance& me, const std::vector<Instance>& running,
                             std::string_view canonicalPath) {
  std::vector<Instance> others, canonical, elsewhere;
  for (const Instance& i : running) {
    if (i.pid == me.pid) continue;
    others.push_back(i);
    (i.bundlePath == canonicalPath ? canonical : elsewhere).push_back(i);
  }
  if (me.bundlePath == canonicalPath) {
    if (auto first = oldest(canonical); first && older(*first, me)) {
      return Decision::activateExisting(first->pid);
    }
    if (!elsewhere.empty()) {
      std::vector<pid_t> pids;
      for (const Instance& i : elsewhere) pids.push_back(i.pid);
      std::sort(pids.begin(), pids.end());
      return Decision::replaceOthers(std::move(pids));
    }
    return Decision::proceed();
  }
  // A copy from anywhere else gives way to the installed one whatever their ages.
  if (auto first = oldest(canonical)) return Decision::activateExisting(first->pid);
  if (auto first = oldest(others); first && older(*first, me)) {
    return Decision::activateExisting(first->pid);
  }
  return Decision::proceed();
}

std::string cleanPathForLog(std::string_view path, std::string_view home) {
  std::string shown;
  while (home.size() > 1 && home.back() == '/') home.remove_suffix(1);
  if (home.size() > 1 && path.substr(0, home.size()) == home &&
      (path.size() == home.size() || path[home.size()] == '/')) {
    shown = "~";
    path.remove_prefix(home.size());
  }
  for (std::size_t i = 0; i < path.size() && shown.size() <= kLogPathLimit;) {
    const std::size_t length = sequenceLength(path, i);
    if (length == 0) {
      shown += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    const auto b = static_cast<unsigned char>(path[i]);
    const bool c1 = length == 2 && b == 0xC2 && static_cast<unsigned char>(path[i + 1]) < 0xA0;
    if (!(b < 0x20 || b == 0x7F || c1)) shown.append(path.substr(i, length));
    i += length;
  }
  return shown.empty() ? "?" : shown;
}

std::string otherCopyStartedLine(std::string_view cleanedPath) {
  return "velmo-korvex: another copy of Velmo Korvex started (" + std::string(cleanedPath) +
         "); asking it to quit";
}

}  // namespace vk
