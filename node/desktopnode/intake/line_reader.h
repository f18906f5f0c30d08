// Reading input line by line with a bound on the line length, for the command lines on the
// daemon's standard input: a too-long line is read to its end and dropped, never held. A
// reader and its buffer belong to one task.
#ifndef NODE_DESKTOPNODE_INTAKE_LINE_READER_H_
#define NODE_DESKTOPNODE_INTAKE_LINE_READER_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "node/base/error.h"

namespace desktopnode {

// Buffer of the line reader, and so the largest piece a line is read in.
inline constexpr std::size_t kLineReadBuffer = 4096;

// A source of bytes; standard input in the daemon. Used by one task.
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Up to n (> 0) bytes into buf: how many (at least 1), 0 at the end of the input, or an
  // error. Blocks until one of these.
  virtual base::Result<std::size_t> Read(char* buf, std::size_t n) = 0;
};

// A file descriptor it does not own. Its errors read like Go's ("read /dev/stdin: <reason>");
// an interrupted read is retried and a non-blocking descriptor is waited on.
class FdReader final : public ByteReader {
 public:
  explicit FdReader(int fd, std::string name = "/dev/stdin") : fd_(fd), name_(std::move(name)) {}
  base::Result<std::size_t> Read(char* buf, std::size_t n) override;

 private:
  const int fd_;
  const std::string name_;
};

// Bytes held in memory, handed out in pieces of at most chunk bytes (0: all at once), then the
// end of the input. For tests and the fuzzer.
class StringReader final : public ByteReader {
 public:
  explicit StringReader(std::string data, std::size_t chunk = 0)
      : data_(std::move(data)), chunk_(chunk) {}
  base::Result<std::size_t> Read(char* buf, std::size_t n) override;

 private:
  std::string data_;
  std::size_t chunk_;
  std::size_t pos_ = 0;
};

// A buffer in front of a reader, read line by line. Used by one task. A read error, the end
// of the input included, is kept and reported again by every later call.
class BufferedReader final : public ByteReader {
 public:
  // in must outlive the buffered reader; size is at least 16.
  explicit BufferedReader(ByteReader& in, std::size_t size = kLineReadBuffer);

  std::size_t size() const { return buf_.size(); }
  base::Result<std::size_t> Read(char* buf, std::size_t n) override;

  // The next piece of the current line: at most size() bytes, without the line ending ("\n",
  // or "\r\n"). end_of_line is false when the line goes on in the next piece, also when err
  // is set: the bytes before an error are delivered with it. bytes stays valid until the next
  // call.
  struct LinePiece {
    std::string_view bytes;
    bool end_of_line = false;
    base::Error err;
  };
  LinePiece ReadLinePiece();

 private:
  void fill();

  ByteReader& in_;
  std::vector<char> buf_;
  std::size_t r_ = 0;  // first unread byte
  std::size_t w_ = 0;  // end of the buffered bytes
  base::Error err_;
};

// Identity of the end of the input; its text is "EOF".
const base::Error& ErrEndOfInput();

struct LimitedLine {
  std::string line;       // without its line ending; empty when too_long
  bool too_long = false;  // the line held more than limit bytes (all of them were read)
  base::Error err;        // set for no line: ErrEndOfInput() or the read error
};

// The next line of at most limit bytes. A longer one is read to its end and dropped, and
// reported as too long. A last line without a newline is a line; the end of the input comes
// with the next call. A read error other than the end drops an unfinished line.
LimitedLine readLimitedLine(BufferedReader& in, std::size_t limit);

}  // namespace desktopnode

#endif  // NODE_DESKTOPNODE_INTAKE_LINE_READER_H_
