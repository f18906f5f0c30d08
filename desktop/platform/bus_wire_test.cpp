/*
 * Tests BusReplyScanner on byte streams built with the test message builder. The streams cover
 * replies, errors, big-endian order, signals and long messages ahead of the reply, replies to
 * other serials, cut-short input and bytes that are not D-Bus. Each case goes through two fresh
 * scanners: one gets the whole stream in a single take, the other one byte per take. Both must end
 * on the same result, and a found reply must show nothing until its last byte.
 */
#include "desktop/platform/bus_wire.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "testsupport/bus_message.h"

namespace vk {

// Defined in vk, next to the enum, so gtest finds it by argument-dependent lookup and failure
// messages show the names rather than raw numbers.
void PrintTo(BusReplyScanner::Found found, std::ostream* out) {
  switch (found) {
    case BusReplyScanner::Found::nothing:
      *out << "nothing";
      break;
    case BusReplyScanner::Found::returned:
      *out << "returned";
      break;
    case BusReplyScanner::Found::failed:
      *out << "failed";
      break;
    case BusReplyScanner::Found::malformed:
      *out << "malformed";
      break;
  }
}

namespace {

using testsupport::BusMessage;
using Field = BusMessage::Field;
using Found = BusReplyScanner::Found;

// The serial of the call every scanner here waits for; a reply names it in its reply-serial field.
constexpr std::uint32_t kCall = 2;

// A NameAcquired signal from the bus, in either byte order; it has no reply-serial field, so a
// scanner has to pass over it whole.
std::string nameAcquired(bool bigEndian = false) {
  return BusMessage(BusMessage::Type::kSignal, 2, bigEndian)
      .Text(Field::kPath, "/org/freedesktop/DBus")
      .Text(Field::kInterface, "org.freedesktop.DBus")
      .Text(Field::kMember, "NameAcquired")
      .Text(Field::kDestination, ":1.7")
      .Text(Field::kSender, "org.freedesktop.DBus")
      .WithText(":1.7");
}

// A reply whose reply-serial is `to`. An error also needs an error name, a field D-Bus requires of
// every error message.
std::string reply(std::uint32_t to, bool bigEndian = false,
                  BusMessage::Type type = BusMessage::Type::kMethodReturn) {
  BusMessage message(type, 3, bigEndian);
  if (type == BusMessage::Type::kError) {
    message.Text(Field::kErrorName, "org.freedesktop.DBus.Error.AccessDenied");
  }
  return message.Number(Field::kReplySerial, to)
      .Text(Field::kDestination, ":1.7")
      .Text(Field::kSender, "org.freedesktop.DBus")
      .WithText("x");
}

// Overwrites bytes 4 to 7, the body length in the fixed header, least significant byte first,
// which matches the little-endian messages it is used on: 0xfffffff0 becomes f0 ff ff ff.
std::string withLength(std::string message, std::uint32_t bodyLength) {
  for (int i = 0; i < 4; ++i) message[4 + i] = static_cast<char>(bodyLength >> (8 * i));
  return message;
}

TEST(BusReplyScannerTest, FindsTheReplyToItsCallAmongWhatTheBusSends) {
  // A body of 5000 bytes, so the message is longer than one read and must be skipped across takes.
  const std::string longSignal = BusMessage(BusMessage::Type::kSignal, 9)
                                     .Text(Field::kPath, "/a")
                                     .Text(Field::kInterface, "a.b")
                                     .Text(Field::kMember, "Long")
                                     .WithText(std::string(5000, 'x'));
  struct Case {
    const char* what;
    std::string stream;
    Found found;
  };
  // A valid reply that follows a bad length is still malformed: once the stream is judged, later
  // bytes change nothing.
  const Case cases[] = {
      {"a method return", reply(kCall), Found::returned},
      {"an error", reply(kCall, false, BusMessage::Type::kError), Found::failed},
      {"in big-endian order", reply(kCall, true), Found::returned},
      {"after the signal the bus sends with a name", nameAcquired() + reply(kCall),
       Found::returned},
      {"after a big-endian signal", nameAcquired(true) + reply(kCall), Found::returned},
      {"after a message longer than a read", longSignal + reply(kCall), Found::returned},
      {"a reply to another call", reply(1), Found::nothing},
      {"a reply cut short", reply(kCall).substr(0, 20), Found::nothing},
      // A call with the same serial names no reply.
      {"a call", busMethodCall(kCall, "NameHasOwner", "org.a11y.Bus"), Found::nothing},
      {"only a signal", nameAcquired(), Found::nothing},
      {"not D-Bus", "HTTP/1.1 400 Bad Request\r\n\r\n", Found::malformed},
      {"beyond the protocol's length", withLength(nameAcquired(), 0xfffffff0u) + reply(kCall),
       Found::malformed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BusReplyScanner whole(kCall);
    EXPECT_EQ(whole.take(c.stream), c.found);
    // The same, a byte at a time: nothing is found before its last byte has come.
    BusReplyScanner bytewise(kCall);
    std::vector<Found> seen;
    // Each view points at the loop variable and is used only inside this one call.
    for (char byte : c.stream) seen.push_back(bytewise.take(std::string_view(&byte, 1)));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), c.found);
    // Malformed and nothing results are left out of this check; only a found reply must wait for
    // its final byte.
    const bool endsInReply = c.found == Found::returned || c.found == Found::failed;
    if (endsInReply) {
      for (std::size_t i = 0; i + 1 < seen.size(); ++i) {
        ASSERT_EQ(seen[i], Found::nothing) << "at byte " << i;
      }
    }
  }
}

}  // namespace
}  // namespace vk
