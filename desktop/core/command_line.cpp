/*
 * Turns a list of text members into one compact JSON line and turns bytes from a caller-given
 * random source into a hex command id. buildCommandLine sorts its own copy of the members, then
 * checks UTF-8 and duplicate keys while it writes. Any failure returns nothing and drops the
 * partly built line. actionIDFrom calls the source until its eight-byte buffer is full, then
 * writes each byte as two lowercase hex digits.
 */
#include "desktop/core/command_line.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include "desktop/core/utf8.h"

namespace vk {
namespace {

constexpr std::size_t kActionIDBytes = 8;
constexpr char kHexDigits[] = "0123456789abcdef";

void appendQuoted(std::string& out, std::string_view text) {
  out.push_back('"');
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        if (byte < 0x20) {
          out.append("\\u00");
          out.push_back(kHexDigits[byte >> 4]);
          out.push_back(kHexDigits[byte & 0x0f]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

}  // namespace

std::optional<std::string> buildCommandLine(std::vector<CommandMember> members) {
  // Sorting first puts equal keys next to each other, so comparing each key with the one before it
  // finds every duplicate in one pass. Keys compare by bytes, so "Z" comes before "bind".
  std::sort(members.begin(), members.end(),
            [](const CommandMember& a, const CommandMember& b) { return a.key < b.key; });
  std::string line = "{";
  for (std::size_t i = 0; i < members.size(); ++i) {
    const CommandMember& member = members[i];
    // Both key and value are checked before anything of this member is written. Returning here
    // discards the members already appended.
    if (!isValidUtf8(member.key) || !isValidUtf8(member.value)) return std::nullopt;
    if (i > 0) {
      if (members[i - 1].key == member.key) return std::nullopt;
      line.push_back(',');
    }
    appendQuoted(line, member.key);
    line.push_back(':');
    appendQuoted(line, member.value);
  }
  line.append("}\n");
  return line;
}

std::optional<std::string> actionIDFrom(const RandomRead& read) {
  std::array<unsigned char, kActionIDBytes> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // The pointer and size always cover only the part still unfilled, so a short read is continued
    // rather than overwritten.
    const ssize_t got = read(bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    // A source that gives nothing, or more than asked, is not one to draw ids from.
    if (got <= 0 || static_cast<std::size_t>(got) > bytes.size() - filled) return std::nullopt;
    filled += static_cast<std::size_t>(got);
  }
  std::string id;
  id.reserve(2 * bytes.size());
  for (const unsigned char byte : bytes) {
    id.push_back(kHexDigits[byte >> 4]);
    id.push_back(kHexDigits[byte & 0x0f]);
  }
  return id;
}

}  // namespace vk
