// D-Bus messages as a bus writes them, for test doubles of a bus and for tests of what reads
// its replies: a header of fields, then a body of one string or none. Any thread.
#ifndef TESTSUPPORT_BUS_MESSAGE_H_
#define TESTSUPPORT_BUS_MESSAGE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace testsupport {

class BusMessage {
 public:
  enum class Type : char { kMethodCall = 1, kMethodReturn = 2, kError = 3, kSignal = 4 };
  enum class Field : char {
    kPath = 1,
    kInterface = 2,
    kMember = 3,
    kErrorName = 4,
    kReplySerial = 5,
    kDestination = 6,
    kSender = 7,
  };

  BusMessage(Type type, std::uint32_t serial, bool big_endian = false);

  // A field of type 'u'.
  BusMessage& Number(Field code, std::uint32_t value);
  // A field of type 'o' (the path) or 's' (the others).
  BusMessage& Text(Field code, std::string_view value);
  // The whole message, with a body of one string (and its signature field).
  std::string WithText(std::string_view text);
  // The whole message, with no body.
  std::string Bare();

 private:
  void StartField(char code, char type);
  void Put(std::string* out, std::uint32_t v) const;
  void Put(std::string* out, std::string_view text) const;
  std::string Finish(std::string_view body);

  Type type_;
  std::uint32_t serial_;
  bool big_endian_;
  std::string fields_;
};

}  // namespace testsupport

#endif  // TESTSUPPORT_BUS_MESSAGE_H_
