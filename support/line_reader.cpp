#include "support/line_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace support {

LineReader::LineReader(int fd, std::size_t initialCapacity, std::size_t maxCapacity)
    : fd_(fd),
      initialCapacity_(initialCapacity),
      maxCapacity_(std::max(initialCapacity, maxCapacity)),
      capacity_(initialCapacity),
      // Left uninitialised on purpose: pages are touched only as data arrives.
      buffer_(new char[initialCapacity]) {}

std::optional<Line> LineReader::nextBuffered() {
  if (stop_ != ReaderStop::none) return std::nullopt;
  const char* base = buffer_.get();
  const void* lineFeed = std::memchr(base + scanned_, '\n', end_ - scanned_);
  if (lineFeed == nullptr) {
    scanned_ = end_;
    return std::nullopt;
  }
  return takeLine(static_cast<std::size_t>(static_cast<const char*>(lineFeed) - base), true);
}

std::optional<Line> LineReader::next() {
  for (;;) {
    if (std::optional<Line> line = nextBuffered()) return line;
    if (stop_ != ReaderStop::none) return std::nullopt;
    if (endOfStream_) {
      if (begin_ == end_) {
        stop_ = ReaderStop::endOfStream;
        return std::nullopt;
      }
      return takeLine(end_, false);
    }
    if (!makeRoom()) return std::nullopt;
    const ssize_t got = ::read(fd_, buffer_.get() + end_, capacity_ - end_);
    if (got < 0) {
      if (errno == EINTR) continue;
      stop_ = ReaderStop::readError;
      return std::nullopt;
    }
    if (got == 0) endOfStream_ = true;
    end_ += static_cast<std::size_t>(got);
  }
}

Line LineReader::takeLine(std::size_t end, bool lineFeedFollows) {
  std::string_view text(buffer_.get() + begin_, end - begin_);
  begin_ = lineFeedFollows ? end + 1 : end;
  scanned_ = begin_;
  if (!text.empty() && text.back() == '\r') {
    text.remove_suffix(1);
    lineFeedFollows = false;
  }
  return Line{text, lineFeedFollows};
}

bool LineReader::makeRoom() {
  const std::size_t pending = end_ - begin_;
  if (pending == capacity_) {
    if (capacity_ == maxCapacity_) {
      stop_ = ReaderStop::lineTooLong;
      return false;
    }
    resize(std::min(capacity_ * 2, maxCapacity_));
    return true;
  }
  // A long line has passed: give the large buffer back once what is left fits the small one.
  if (capacity_ > initialCapacity_ && pending <= initialCapacity_ / 2) {
    resize(initialCapacity_);
    return true;
  }
  if (end_ == capacity_) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, pending);
    scanned_ -= begin_;
    begin_ = 0;
    end_ = pending;
  }
  return true;
}

void LineReader::resize(std::size_t capacity) {
  const std::size_t pending = end_ - begin_;
  std::unique_ptr<char[]> grown(new char[capacity]);
  std::memcpy(grown.get(), buffer_.get() + begin_, pending);
  buffer_ = std::move(grown);
  capacity_ = capacity;
  scanned_ -= begin_;
  begin_ = 0;
  end_ = pending;
}

}  // namespace support
