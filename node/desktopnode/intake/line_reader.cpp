#include "node/desktopnode/intake/line_reader.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "node/base/file_system.h"

namespace desktopnode {

const base::Error& ErrEndOfInput() {
  static const base::Error kErr = base::Error::Sentinel("EOF");
  return kErr;
}

base::Result<std::size_t> FdReader::Read(char* buf, std::size_t n) {
  for (;;) {
    const ssize_t got = ::read(fd_, buf, n);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // A non-blocking descriptor (a parent may hand one over): wait for input as a
      // blocking read would.
      pollfd p{fd_, POLLIN, 0};
      ::poll(&p, 1, -1);
      continue;
    }
    return base::PathError("read", name_, errno);
  }
}

base::Result<std::size_t> StringReader::Read(char* buf, std::size_t n) {
  std::size_t take = std::min(n, data_.size() - pos_);
  if (chunk_ > 0) take = std::min(take, chunk_);
  std::memcpy(buf, data_.data() + pos_, take);
  pos_ += take;
  return take;
}

BufferedReader::BufferedReader(ByteReader& in, std::size_t size)
    : in_(in), buf_(std::max<std::size_t>(size, 16)) {}

void BufferedReader::fill() {
  if (r_ > 0) {
    std::memmove(buf_.data(), buf_.data() + r_, w_ - r_);
    w_ -= r_;
    r_ = 0;
  }
  const std::size_t room = buf_.size() - w_;
  base::Result<std::size_t> got = in_.Read(buf_.data() + w_, room);
  if (!got.ok()) {
    err_ = got.error();
  } else if (*got == 0) {
    err_ = ErrEndOfInput();
  } else {
    w_ += std::min(*got, room);
  }
}

base::Result<std::size_t> BufferedReader::Read(char* buf, std::size_t n) {
  if (n == 0) return std::size_t{0};
  if (r_ == w_) {
    if (err_) {
      if (err_.Is(ErrEndOfInput())) return std::size_t{0};
      return err_;
    }
    fill();
    if (r_ == w_) return Read(buf, n);
  }
  const std::size_t take = std::min(n, w_ - r_);
  std::memcpy(buf, buf_.data() + r_, take);
  r_ += take;
  return take;
}

BufferedReader::LinePiece BufferedReader::ReadLinePiece() {
  std::size_t searched = 0;  // bytes after r_ known to hold no newline
  for (;;) {
    const char* start = buf_.data() + r_;
    const void* nl = std::memchr(start + searched, '\n', w_ - r_ - searched);
    if (nl != nullptr) {
      const std::size_t len = static_cast<const char*>(nl) - start;
      std::string_view bytes(start, len);
      r_ += len + 1;
      if (!bytes.empty() && bytes.back() == '\r') bytes.remove_suffix(1);
      return LinePiece{bytes, true, base::Error()};
    }
    if (err_) {
      std::string_view bytes(start, w_ - r_);
      r_ = w_;
      return LinePiece{bytes, false, err_};
    }
    if (w_ - r_ >= buf_.size()) {
      // A full buffer without a newline. A final "\r" may begin a "\r\n" that the next read
      // completes, so it stays for the next piece.
      std::size_t len = w_ - r_;
      if (buf_[w_ - 1] == '\r') --len;
      std::string_view bytes(start, len);
      r_ += len;
      return LinePiece{bytes, false, base::Error()};
    }
    searched = w_ - r_;
    fill();
  }
}

LimitedLine readLimitedLine(BufferedReader& in, std::size_t limit) {
  LimitedLine out;
  bool begun = false;  // a piece of this line was taken
  auto take = [&](std::string_view bytes) {
    if (out.too_long) return;
    if (out.line.size() + bytes.size() > limit) {
      // Only the verdict is kept: the rest of the line is read and discarded piece by piece.
      out.too_long = true;
      std::string().swap(out.line);
      return;
    }
    out.line.append(bytes);
  };
  for (;;) {
    BufferedReader::LinePiece piece = in.ReadLinePiece();
    if (piece.err) {
      // A last line without a newline is still a line (the end comes with the next call),
      // also when its length is a multiple of the buffer. After a failed read the line may be
      // cut anywhere, so it is not taken.
      if (piece.err.Is(ErrEndOfInput()) && (begun || !piece.bytes.empty())) {
        take(piece.bytes);
        return out;
      }
      return LimitedLine{std::string(), false, piece.err};
    }
    begun = true;
    take(piece.bytes);
    if (piece.end_of_line) return out;
  }
}

}  // namespace desktopnode
