#include "support/line_reader.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "support/wait_ready.h"

namespace support {
namespace {

// Pending bytes cheap enough to move to the front of the buffer before every read: reads then
// land on the same few pages, and the rest of the buffer is never touched.
constexpr std::size_t kSmallRemainder = 4096;

}  // namespace

LineReader::LineReader(int fd, std::size_t initialCapacity, std::size_t maxCapacity)
    : fd_(fd),
      initialCapacity_(initialCapacity),
      maxCapacity_(std::max(initialCapacity, maxCapacity)),
      buffer_(initialCapacity) {}

std::optional<Line> LineReader::nextBuffered() {
  // Nothing unscanned; also keeps a reader without a buffer from scanning a null pointer.
  if (stop_ != ReaderStop::none || scanned_ == end_) return std::nullopt;
  const char* base = buffer_.data();
  const void* lineFeed = std::memchr(base + scanned_, '\n', end_ - scanned_);
  if (lineFeed == nullptr) {
    scanned_ = end_;
    return std::nullopt;
  }
  return takeLine(static_cast<std::size_t>(static_cast<const char*>(lineFeed) - base), true);
}

std::optional<Line> LineReader::nextBufferedRun(Mark mark) {
  if (stop_ != ReaderStop::none || scanned_ == end_) return std::nullopt;
  const char* base = buffer_.data();
  if (!whole_.known) {
    // A forward search first: a long partial line is then passed at memchr's speed, and
    // scanned_ keeps it from being searched again; the backward one only crosses the last line.
    const void* lineFeed = std::memchr(base + scanned_, '\n', end_ - scanned_);
    if (lineFeed == nullptr) {
      scanned_ = end_;
      return std::nullopt;
    }
    const char* last = static_cast<const char*>(lineFeed);
    const char* after = last + 1;
    if (const void* later = ::memrchr(after, '\n', static_cast<std::size_t>(base + end_ - after)))
      last = static_cast<const char*>(later);
    whole_ = {true, static_cast<std::size_t>(last - base), kUnsearched, kUnsearched, nullptr};
  }
  if (begin_ > whole_.end) {  // only a partial line is left
    scanned_ = end_;
    return std::nullopt;
  }
  // Each search starts where the last one found something, so every byte is searched once.
  const auto from = [this, base](std::size_t limit) {
    return std::string_view(base + begin_, limit - begin_);
  };
  if (whole_.carriageReturn == kUnsearched || whole_.carriageReturn < begin_) {
    const std::size_t at = from(whole_.end).find('\r');
    whole_.carriageReturn = at == std::string_view::npos ? whole_.end : begin_ + at;
  }
  std::size_t cut = whole_.carriageReturn;
  if (mark != nullptr) {
    if (whole_.markedBy != mark || whole_.mark == kUnsearched || whole_.mark < begin_) {
      // Searched only up to the carriage return: the line holding it comes alone anyway.
      const std::size_t at = mark(from(cut));
      whole_.mark = at == std::string_view::npos ? cut : begin_ + at;
      whole_.markedBy = mark;
    }
    cut = std::min(cut, whole_.mark);
  }
  std::size_t runEnd = whole_.end;
  if (cut < whole_.end) {
    runEnd = from(cut).rfind('\n');
    if (runEnd == std::string_view::npos) return std::nullopt;  // the first line is the one
    runEnd += begin_;
  }
  return takeLine(runEnd, true);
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
    if (!readMore()) return std::nullopt;
  }
}

bool LineReader::readMore() {
  const std::size_t roomEnd = makeRoom();
  if (roomEnd == 0) return false;
  for (;;) {
    const ssize_t got = ::read(fd_, buffer_.data() + end_, roomEnd - end_);
    if (got >= 0) {
      if (got == 0) endOfStream_ = true;
      whole_.known = false;
      end_ += static_cast<std::size_t>(got);
      return true;
    }
    if (errno == EINTR) continue;
    if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitUntilReady(fd_, POLLIN) == 0) continue;
    stop_ = ReaderStop::readError;
    return false;
  }
}

Line LineReader::takeLine(std::size_t end, bool lineFeedFollows) {
  std::string_view text(buffer_.data() + begin_, end - begin_);
  begin_ = lineFeedFollows ? end + 1 : end;
  scanned_ = begin_;
  if (!text.empty() && text.back() == '\r') {
    text.remove_suffix(1);
    lineFeedFollows = false;
  }
  return Line{text, lineFeedFollows};
}

std::size_t LineReader::makeRoom() {
  if (buffer_.data() == nullptr) {  // the first buffer could not be had
    stop_ = ReaderStop::noMemory;
    return 0;
  }
  const std::size_t pending = end_ - begin_;
  // A long line has gone: the buffer goes back to its first size, so that a wrapper idle after a
  // long message does not keep its memory.
  if (buffer_.size() > initialCapacity_ && pending <= initialCapacity_ / 2) {
    moveToFront();
    buffer_.resize(initialCapacity_);  // where it cannot shrink, it stays large
    return buffer_.size();
  }
  if (pending == buffer_.size()) {
    if (buffer_.size() == maxCapacity_) {
      stop_ = ReaderStop::lineTooLong;
      return 0;
    }
    if (!buffer_.resize(std::min(buffer_.size() * 2, maxCapacity_))) {
      stop_ = ReaderStop::noMemory;  // the line cannot be held, so the stream cannot go on
      return 0;
    }
  }
  if (end_ == buffer_.size() || pending <= kSmallRemainder) moveToFront();
  return buffer_.size();
}

void LineReader::moveToFront() {
  if (begin_ == 0) return;
  const std::size_t pending = end_ - begin_;
  std::memmove(buffer_.data(), buffer_.data() + begin_, pending);
  whole_.known = false;
  scanned_ -= begin_;
  begin_ = 0;
  end_ = pending;
}

}  // namespace support
