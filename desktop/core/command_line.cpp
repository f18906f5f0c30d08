#include "desktop/core/command_line.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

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

bool isValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // The sequence's length, the lead byte's payload and the least code point that needs
    // this many bytes (anything below it is an overlong form).
    struct Form {
      std::size_t length;
      std::uint32_t point;
      std::uint32_t least;
    };
    Form form{};
    if ((lead & 0xe0) == 0xc0) {
      form = {2, lead & 0x1fu, 0x80};
    } else if ((lead & 0xf0) == 0xe0) {
      form = {3, lead & 0x0fu, 0x800};
    } else if ((lead & 0xf8) == 0xf0) {
      form = {4, lead & 0x07u, 0x10000};
    } else {
      return false;
    }
    const std::size_t length = form.length;
    std::uint32_t point = form.point;
    const std::uint32_t least = form.least;
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80) return false;
      point = (point << 6) | (next & 0x3f);
    }
    if (point < least || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) return false;
    i += length;
  }
  return true;
}

std::optional<std::string> buildCommandLine(std::vector<CommandMember> members) {
  std::sort(members.begin(), members.end(),
            [](const CommandMember& a, const CommandMember& b) { return a.key < b.key; });
  std::string line = "{";
  for (std::size_t i = 0; i < members.size(); ++i) {
    const CommandMember& member = members[i];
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
