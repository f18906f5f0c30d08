/*
 * Drives readLimitedLine and the readers beneath it with fixed inputs and checks what each call
 * yields. readAll turns every result into one comparable string and stops at the first error,
 * checking that a second call repeats it. The boundary table is run at several source chunkings,
 * so the same input crosses the buffer edges at different places. Small fake readers supply a
 * failing read, a pipe and a closed descriptor.
 */
#include "node/desktopnode/intake/line_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace desktopnode {
namespace {

// 81920 is 20 times the 4096-byte buffer, so a line at the limit arrives in many pieces.
constexpr std::size_t kLimit = 81920;

// One readLimitedLine result in a comparable form: the line, "<too long>", or "<err: text>".
std::vector<std::string> readAll(ByteReader& in, std::size_t limit) {
  BufferedReader buffered(in);
  std::vector<std::string> out;
  // The cap of 1000 results ends a reader that never reports its end, instead of looping forever.
  for (int i = 0; i < 1000; ++i) {
    LimitedLine got = readLimitedLine(buffered, limit);
    if (got.err) {
      out.push_back("<err: " + got.err.text() + ">");
      // The error stays: the next call reports it again.
      LimitedLine again = readLimitedLine(buffered, limit);
      EXPECT_TRUE(again.err.Is(got.err) || again.err.text() == got.err.text());
      return out;
    }
    if (got.too_long) {
      // A too-long line must come back empty, so no part of it is held.
      EXPECT_TRUE(got.line.empty());
      out.push_back("<too long>");
    } else {
      out.push_back(got.line);
    }
  }
  ADD_FAILURE() << "no end of input";
  return out;
}

TEST(ReadLimitedLineTest, Boundaries) {
  const std::string max(kLimit, 'a');
  const std::string over(kLimit + 1, 'b');
  const std::string eof = "<err: EOF>";
  struct Case {
    std::string name;
    std::string input;
    std::vector<std::string> want;
  };
  const std::vector<Case> cases = {
      {"empty input", "", {eof}},
      {"two lines", "one\ntwo\n", {"one", "two", eof}},
      {"crlf", "one\r\ntwo\r\n", {"one", "two", eof}},
      {"lone cr stays", "a\rb\n\r", {"a\rb", "\r", eof}},
      {"blank lines", "\n\n", {"", "", eof}},
      {"last line without newline", "one\ntwo", {"one", "two", eof}},
      {"exactly the limit", max + "\n", {max, eof}},
      {"exactly the limit, crlf", max + "\r\n", {max, eof}},
      {"exactly the limit at the end", max, {max, eof}},
      {"one byte over", over + "\nok\n", {"<too long>", "ok", eof}},
      {"over, crlf", over + "\r\nok", {"<too long>", "ok", eof}},
      {"over at the end", over, {"<too long>", eof}},
      {"cr before newline counts not", max + "\r\n" + "x\n", {max, "x", eof}},
      {"cr inside counts", max + "\rx\n", {"<too long>", eof}},
      {"long line then good line", std::string(100000, 'z') + "\n{}\n", {"<too long>", "{}", eof}},
      {"buffer-sized last line", std::string(4096, 'c'), {std::string(4096, 'c'), eof}},
      {"two buffers last line", std::string(8192, 'c'), {std::string(8192, 'c'), eof}},
      {"cr at buffer end", std::string(4095, 'c') + "\r\nd\n", {std::string(4095, 'c'), "d", eof}},
      {"cr at buffer end, no newline",
       std::string(4095, 'c') + "\rd",
       {std::string(4095, 'c') + "\rd", eof}},
  };
  for (const Case& c : cases) {
    // Chunk 0 hands all bytes at once, 1 byte by byte, 7 at uneven offsets, and 4095 one byte
    // short of the buffer, so pieces straddle the buffer end.
    for (std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{4095}}) {
      // Byte-by-byte reading of the 100000-byte case is slow, so long inputs skip it.
      if (chunk == 1 && c.input.size() > 20000) continue;  // enough with the other chunkings
      StringReader in(c.input, chunk);
      EXPECT_EQ(readAll(in, kLimit), c.want) << c.name << " chunk " << chunk;
    }
  }
}

// Data, then a read error.
class FailingReader final : public ByteReader {
 public:
  explicit FailingReader(std::string data) : data_(std::move(data)) {}
  // The first call copies up to n bytes of the data, and every later call fails. With "whole\nhalf
  // a li" the 15 bytes come at once, "whole" is a line, and the unfinished rest meets the error.
  base::Result<std::size_t> Read(char* buf, std::size_t n) override {
    if (done_) return base::Error::New("read /dev/stdin: input/output error");
    done_ = true;
    const std::size_t take = std::min(n, data_.size());
    data_.copy(buf, take);
    return take;
  }

 private:
  std::string data_;
  bool done_ = false;
};

TEST(ReadLimitedLineTest, ReadErrorDropsUnfinishedLine) {
  FailingReader in("whole\nhalf a li");
  EXPECT_EQ(readAll(in, kLimit),
            (std::vector<std::string>{"whole", "<err: read /dev/stdin: input/output error>"}));
}

TEST(FdReaderTest, PipeAndErrors) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ASSERT_EQ(::write(fds[1], "a\nb\n", 4), 4);
  ::close(fds[1]);
  // Non-blocking, as a parent might hand it over: data and the end read as usual.
  ASSERT_EQ(::fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
  FdReader in(fds[0]);
  EXPECT_EQ(readAll(in, kLimit), (std::vector<std::string>{"a", "b", "<err: EOF>"}));
  ::close(fds[0]);

  // Reading descriptor -1 fails at once, and the error text names the default "/dev/stdin".
  FdReader closed(-1);
  EXPECT_EQ(readAll(closed, kLimit),
            (std::vector<std::string>{"<err: read /dev/stdin: bad file descriptor>"}));
}

TEST(BufferedReaderTest, ReadPassesBytesThrough) {
  StringReader in("hello\nworld", 3);
  // A 16-byte buffer, 3-byte source pieces and a 5-byte target check that Read hands over only
  // what is buffered and returns 0 at the end.
  BufferedReader b(in, 16);
  std::string got;
  char buf[5];
  for (;;) {
    base::Result<std::size_t> n = b.Read(buf, sizeof buf);
    ASSERT_TRUE(n.ok());
    if (*n == 0) break;
    got.append(buf, *n);
  }
  EXPECT_EQ(got, "hello\nworld");
}

}  // namespace
}  // namespace desktopnode
