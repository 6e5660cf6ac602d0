#include "support/line_reader.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "support/wait_ready.h"

namespace support {
namespace {

// Pending bytes cheap enough to move to the front of the buffer before every read.
constexpr std::size_t kSmallRemainder = 4096;

}  // namespace

LineReader::LineReader(int fd, std::size_t initialCapacity, std::size_t maxCapacity)
    : fd_(fd),
      initialCapacity_(initialCapacity),
      maxCapacity_(std::max(initialCapacity, maxCapacity)),
      capacity_(initialCapacity),
      buffer_(initialCapacity) {}

LineReader::MappedBuffer::MappedBuffer(std::size_t size) : size_(size) {
  void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  data_ = mapped == MAP_FAILED ? nullptr : static_cast<char*>(mapped);
  if (data_ == nullptr) size_ = 0;
}

LineReader::MappedBuffer::~MappedBuffer() {
  if (data_ != nullptr) ::munmap(data_, size_);
}

bool LineReader::MappedBuffer::resize(std::size_t size) {
  if (data_ == nullptr) return false;
  void* moved = ::mremap(data_, size_, size, MREMAP_MAYMOVE);
  if (moved == MAP_FAILED) return false;
  data_ = static_cast<char*>(moved);
  size_ = size;
  return true;
}

void LineReader::MappedBuffer::release(std::size_t from) {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t start = (from + page - 1) / page * page;
  if (data_ != nullptr && start < size_) ::madvise(data_ + start, size_ - start, MADV_DONTNEED);
}

std::optional<Line> LineReader::nextBuffered() {
  if (stop_ != ReaderStop::none) return std::nullopt;
  const char* base = buffer_.data();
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
    const ssize_t got = ::read(fd_, buffer_.data() + end_, capacity_ - end_);
    if (got < 0) {
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && waitUntilReady(fd_, POLLIN) == 0) continue;
      stop_ = ReaderStop::readError;
      return std::nullopt;
    }
    if (got == 0) endOfStream_ = true;
    end_ += static_cast<std::size_t>(got);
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

bool LineReader::makeRoom() {
  if (buffer_.data() == nullptr) {  // the first buffer could not be had
    stop_ = ReaderStop::noMemory;
    return false;
  }
  const std::size_t pending = end_ - begin_;
  if (pending == capacity_) {
    if (capacity_ == maxCapacity_) {
      stop_ = ReaderStop::lineTooLong;
      return false;
    }
    return resize(std::min(capacity_ * 2, maxCapacity_));
  }
  // A long line has passed: give the large buffer back once what is left fits the small one.
  if (capacity_ > initialCapacity_ && pending <= initialCapacity_ / 2) {
    moveToFront();
    if (buffer_.resize(initialCapacity_)) capacity_ = initialCapacity_;  // else keep the large one
    buffer_.release(end_);  // the long line's pages past what is pending go back too
    return true;
  }
  // Reads land at the front whenever little is pending, so the same few pages of the buffer
  // take every read: they stay in the cache, and the rest of the buffer is never touched.
  if (end_ == capacity_ || pending <= kSmallRemainder) moveToFront();
  return true;
}

void LineReader::moveToFront() {
  if (begin_ == 0) return;
  const std::size_t pending = end_ - begin_;
  std::memmove(buffer_.data(), buffer_.data() + begin_, pending);
  scanned_ -= begin_;
  begin_ = 0;
  end_ = pending;
}

bool LineReader::resize(std::size_t capacity) {
  if (!buffer_.resize(capacity)) {
    stop_ = ReaderStop::noMemory;  // the line cannot be held, so the stream cannot go on
    return false;
  }
  capacity_ = capacity;
  return true;
}

}  // namespace support
