/*
 * Builds D-Bus messages byte by byte. Number and Text append header fields to fields_, and
 * WithText or Bare then hands a body to Finish. Finish puts the 16-byte fixed header before the
 * fields, pads them, and appends the body. All integers are written in the byte order chosen at
 * construction.
 */
#include "testsupport/bus_message.h"

namespace testsupport {

BusMessage::BusMessage(Type type, std::uint32_t serial, bool big_endian)
    : type_(type), serial_(serial), big_endian_(big_endian) {}

BusMessage& BusMessage::Number(Field code, std::uint32_t value) {
  StartField(static_cast<char>(code), 'u');
  Put(&fields_, value);
  return *this;
}

BusMessage& BusMessage::Text(Field code, std::string_view value) {
  StartField(static_cast<char>(code), code == Field::kPath ? 'o' : 's');
  Put(&fields_, value);
  return *this;
}

std::string BusMessage::WithText(std::string_view text) {
  // Field code 8 is the signature, written inline as length 1, "s" and a NUL, which declares a
  // body of one string.
  StartField(8, 'g');
  fields_ += {1, 's', '\0'};
  std::string body;
  Put(&body, text);
  return Finish(body);
}

std::string BusMessage::Bare() { return Finish({}); }

// A field starts at a multiple of 8 from the message's start; the fields begin at byte 16.
void BusMessage::StartField(char code, char type) {
  // Pads by the length of fields_ alone, so 13 bytes grow to 16 before the next field starts.
  fields_.resize((fields_.size() + 7) / 8 * 8, '\0');
  fields_ += {code, 1, type, '\0'};
}

void BusMessage::Put(std::string* out, std::uint32_t v) const {
  for (int i = 0; i < 4; ++i) {
    // Big endian puts the top byte first: 0x01020304 becomes 01 02 03 04, and little endian
    // becomes 04 03 02 01.
    const int shift = big_endian_ ? 24 - 8 * i : 8 * i;
    out->push_back(static_cast<char>((v >> shift) & 0xff));
  }
}

void BusMessage::Put(std::string* out, std::string_view text) const {
  Put(out, static_cast<std::uint32_t>(text.size()));
  *out += text;
  out->push_back('\0');
}

std::string BusMessage::Finish(std::string_view body) {
  // A bus expects no reply to what it sends.
  std::string out = {big_endian_ ? 'B' : 'l', static_cast<char>(type_), 1, 1};
  Put(&out, static_cast<std::uint32_t>(body.size()));
  Put(&out, serial_);
  Put(&out, static_cast<std::uint32_t>(fields_.size()));
  out += fields_;
  // The body starts on an 8-byte boundary, and the field length written above does not count this
  // padding.
  out.resize((out.size() + 7) / 8 * 8, '\0');
  out += body;
  return out;
}

}  // namespace testsupport
