/*
 * Chooses which of two running copies of the app stays, and turns a path from another copy's
 * record into text fit for one log line. decide compares install paths as exact strings against
 * the canonical path and never reads pid or launch time. cleanPathForLog steps through whole UTF-8
 * sequences using sequenceLength, so its length cap never splits a character.
 */
#include "desktop/core/launch_guard.h"

namespace vk {
namespace {

// Appending goes on while the text is at most this long, so one more sequence can take it to 203
// bytes.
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
  // A sequence cut short by the end of the text counts as invalid, which also keeps every byte
  // read in range.
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < min || byte(i + 1) > max) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

Decision LaunchGuard::decide(const Instance& me, const std::optional<Instance>& owner,
                             std::string_view canonicalPath) {
  // A copy from anywhere else gives way to the running one wherever that is installed.
  if (me.bundlePath != canonicalPath) return Decision::activateExisting;
  if (!owner) return Decision::waitForEntry;
  return owner->bundlePath == canonicalPath ? Decision::activateExisting : Decision::replaceOthers;
}

std::string cleanPathForLog(std::string_view path, std::string_view home) {
  std::string shown;
  while (home.size() > 1 && home.back() == '/') home.remove_suffix(1);
  // Home must be a whole leading component: with home /home/ada, /home/adam/vk stays as it is, and
  // a home of "/" or an empty one never matches.
  if (home.size() > 1 && path.substr(0, home.size()) == home &&
      (path.size() == home.size() || path[home.size()] == '/')) {
    shown = "~";
    path.remove_prefix(home.size());
  }
  for (std::size_t i = 0; i < path.size() && shown.size() <= kLogPathLimit;) {
    const std::size_t length = sequenceLength(path, i);
    if (length == 0) {
      // One U+FFFD for each undecodable byte, then decoding resumes at the next byte, so the bytes
      // FF C0 80 give three.
      shown += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    const auto b = static_cast<unsigned char>(path[i]);
    // The two-byte sequences C2 80 to C2 9F are the C1 controls U+0080 to U+009F.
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
