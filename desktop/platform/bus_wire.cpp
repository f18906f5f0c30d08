#include "desktop/platform/bus_wire.h"

#include <algorithm>

namespace vk {
namespace {

// Byte order, type, flags and version; the body's length, the serial, the header fields'.
constexpr std::size_t kFixedHeader = 16;
// The protocol's own limit on a whole message.
constexpr std::uint64_t kMaxMessage = std::uint64_t{128} << 20;
constexpr unsigned char kMethodReturn = 2;
constexpr unsigned char kError = 3;
constexpr char kReplySerialField = 5;

std::uint64_t alignUp(std::uint64_t n, std::uint64_t alignment) {
  return (n + alignment - 1) / alignment * alignment;
}

void appendUint32(std::string* out, std::uint32_t v) {
  // The message says it is little-endian ('l'), whatever this machine's order.
  for (int shift = 0; shift < 32; shift += 8) out->push_back(static_cast<char>(v >> shift));
}

std::uint32_t readUint32(std::string_view bytes, std::size_t at, bool littleEndian) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[at + (littleEndian ? 3 - i : i)]);
    v = (v << 8) | byte;
  }
  return v;
}

// The reply serial among a message's header fields (0, which no call has, when there is
// none); false when the fields cannot be read. Every field is a (code, variant) struct; a
// struct starts at a multiple of 8 and a value at a multiple of its size, counted from the
// message's start, where the fields begin at 16 and so align as counted from here.
bool readReplySerial(std::string_view fields, bool littleEndian, std::uint32_t* replySerial) {
  *replySerial = 0;
  std::uint64_t at = 0;
  while (at < fields.size()) {
    at = alignUp(at, 8);
    if (at + 4 > fields.size()) return false;
    const char code = fields[at];
    const char type = fields[at + 2];
    // Every header field the protocol knows has a value of one basic type.
    if (fields[at + 1] != 1 || fields[at + 3] != '\0') return false;
    at += 4;
    switch (type) {
      case 'y':
        at += 1;
        break;
      case 'b':
      case 'h':
      case 'i':
      case 'u':
        at = alignUp(at, 4);
        if (at + 4 > fields.size()) return false;
        if (code == kReplySerialField && type == 'u') {
          *replySerial = readUint32(fields, at, littleEndian);
        }
        at += 4;
        break;
      case 'o':
      case 's':
        at = alignUp(at, 4);
        if (at + 4 > fields.size()) return false;
        at += 4 + std::uint64_t{readUint32(fields, at, littleEndian)} + 1;
        break;
      case 'g':
        if (at + 1 > fields.size()) return false;
        at += 1 + std::uint64_t{static_cast<unsigned char>(fields[at])} + 1;
        break;
      default:
        return false;
    }
    if (at > fields.size()) return false;
  }
  return true;
}

}  // namespace

std::string busMethodCall(std::uint32_t serial, std::string_view member,
                          std::string_view argument) {
  std::string body;
  if (!argument.empty()) {
    appendUint32(&body, static_cast<std::uint32_t>(argument.size()));
    body.append(argument);
    body.push_back('\0');
  }
  std::string fields;
  const auto startField = [&fields](char code, char type) {
    while ((kFixedHeader + fields.size()) % 8 != 0) fields.push_back('\0');
    fields += {code, 1, type, '\0'};
  };
  const auto stringField = [&](char code, char type, std::string_view value) {
    startField(code, type);
    appendUint32(&fields, static_cast<std::uint32_t>(value.size()));
    fields.append(value);
    fields.push_back('\0');
  };
  stringField(1, 'o', "/org/freedesktop/DBus");  // path
  stringField(6, 's', "org.freedesktop.DBus");   // destination
  stringField(2, 's', "org.freedesktop.DBus");   // interface
  stringField(3, 's', member);
  if (!argument.empty()) {
    startField(8, 'g');  // the body's signature
    fields += {1, 's', '\0'};
  }

  std::string message = {'l', 1, 0, 1};  // little-endian method call, no flags, version 1
  appendUint32(&message, static_cast<std::uint32_t>(body.size()));
  appendUint32(&message, serial);
  appendUint32(&message, static_cast<std::uint32_t>(fields.size()));
  message += fields;
  while (message.size() % 8 != 0) message.push_back('\0');
  message += body;
  return message;
}

BusReplyScanner::Found BusReplyScanner::take(std::string_view bytes) {
  if (m_found != Found::nothing) return m_found;
  const std::size_t skipped = std::min(m_skip, bytes.size());
  m_skip -= skipped;
  bytes.remove_prefix(skipped);
  m_pending.append(bytes);
  m_found = scan();
  return m_found;
}

BusReplyScanner::Found BusReplyScanner::scan() {
  // Where the message looked at starts: what is before it is dropped once, at the end, so
  // that a take of many messages costs no more than their bytes.
  std::size_t at = 0;
  Found found = Found::nothing;
  while (m_pending.size() - at >= kFixedHeader) {
    const std::string_view message = std::string_view(m_pending).substr(at);
    const char order = message[0];
    if ((order != 'l' && order != 'B') || message[3] != 1) return Found::malformed;
    const bool littleEndian = order == 'l';
    const auto type = static_cast<unsigned char>(message[1]);
    const std::uint64_t bodyLength = readUint32(message, 4, littleEndian);
    const std::uint64_t fieldsLength = readUint32(message, 12, littleEndian);
    const std::uint64_t total = alignUp(kFixedHeader + fieldsLength, 8) + bodyLength;
    if (total > kMaxMessage) return Found::malformed;
    if (message.size() < kFixedHeader + fieldsLength) break;

    std::uint32_t replySerial = 0;
    if (!readReplySerial(message.substr(kFixedHeader, fieldsLength), littleEndian, &replySerial)) {
      return Found::malformed;
    }
    if (replySerial == m_serial && (type == kMethodReturn || type == kError)) {
      // A reply that stops short keeps its reader waiting as surely as none.
      if (message.size() < total) break;
      found = type == kMethodReturn ? Found::returned : Found::failed;
      break;
    }

    if (message.size() >= total) {
      at += total;
    } else {
      m_skip = total - message.size();
      at = m_pending.size();
    }
  }
  m_pending.erase(0, at);
  return found;
}

}  // namespace vk
