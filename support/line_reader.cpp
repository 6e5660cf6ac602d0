#include "support/line_reader.h"

#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "support/spinning_read.h"
#include "support/wait_ready.h"

namespace support {
namespace {

// Pending bytes cheap enough to move to the front of the buffer before every read.
constexpr std::size_t kSmallRemainder = 4096;

// How long a stream may stay silent after a long line before the large buffer goes back: far
// longer than a writer's pause between two pieces of one stream, far shorter than a pause a
// person would notice.
constexpr int kPauseMilliseconds = 10;

/// The last line feed in [first, end), or null; memrchr's work, done here because each C
/// library function a program imports costs the dynamic loader time at every start, and this
/// search runs only over the tail of the buffer after its last line feed (see
/// nextBufferedRun). Eight bytes a step, from the end; a byte flags only when it is a line feed
/// (no carry crosses bytes), so the highest flag is the last one.
const char* lastLineFeed(const char* first, const char* end) {
  constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;
  constexpr std::uint64_t kLineFeeds = 0x0a0a0a0a0a0a0a0aULL;
  while (end - first >= 8) {
    std::uint64_t word;
    std::memcpy(&word, end - 8, sizeof word);
    const std::uint64_t x = word ^ kLineFeeds;  // a line feed's byte is now zero
    const std::uint64_t zeros = ~(((x & kLow7) + kLow7) | x | kLow7);
    if (zeros != 0) return end - 8 + (63 - std::countl_zero(zeros)) / 8;
    end -= 8;
  }
  while (end > first) {
    if (*--end == '\n') return end;
  }
  return nullptr;
}

// A buffer that grows past this size moves to huge pages, where the system has them.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

/// `bytes` rounded up to a whole number of pages.
std::size_t roundUpToPage(std::size_t bytes) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return (bytes + page - 1) / page * page;
}

/// Anonymous memory for `size` bytes that starts on a huge-page boundary and asks for huge
/// pages (where the system has none, or refuses, small pages serve); null when it cannot be had.
/// A long line is read into the buffer on one processor and written from it on another, and
/// with small pages every 4 KiB of it costs each of them an address translation, which is dear
/// in a virtual machine: huge pages cut the processor time per GB of long lines by 4 to 13 %.
char* mapOnHugePages(std::size_t size) {
  const std::size_t length = roundUpToPage(size);
  void* mapped = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  // What lies before and after the aligned stretch goes back at once; the mapping starts on a
  // page, so both stretches are whole pages, and the one after it is never empty.
  const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(mapped) % kHugePage;
  const std::size_t before = misalignment == 0 ? 0 : kHugePage - misalignment;
  char* const data = static_cast<char*>(mapped) + before;
  if (before > 0) ::munmap(mapped, before);
  ::munmap(data + length, kHugePage - before);
  (void)::madvise(data, length, MADV_HUGEPAGE);
  return data;
}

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
  // Growing past a huge page: fresh memory on huge pages, with the bytes copied over, as a
  // remapped buffer would keep its small pages. Where that memory cannot be had, remapping
  // still may be. Later growth remaps, without a copy, and keeps the mark for huge pages: a
  // copy each time would have the old buffer and the new one in memory at once.
  if (size >= kHugePage && size_ < kHugePage) {
    if (char* fresh = mapOnHugePages(size)) {
      std::memcpy(fresh, data_, size_);
      ::munmap(data_, size_);
      data_ = fresh;
      size_ = size;
      return true;
    }
  }
  void* moved = ::mremap(data_, size_, size, MREMAP_MAYMOVE);
  if (moved == MAP_FAILED) return false;
  data_ = static_cast<char*>(moved);
  size_ = size;
  return true;
}

void LineReader::MappedBuffer::release(std::size_t from) {
  const std::size_t start = roundUpToPage(from);
  if (data_ != nullptr && start < size_) ::madvise(data_ + start, size_ - start, MADV_DONTNEED);
}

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
    if (const char* later = lastLineFeed(last + 1, base + end_)) last = later;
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

void LineReader::spinBeforeSleeping(std::chrono::nanoseconds span) {
  struct stat about {};
  const bool streams =
      ::fstat(fd_, &about) == 0 && (S_ISFIFO(about.st_mode) || S_ISSOCK(about.st_mode));
  spin_ = streams ? span : std::chrono::nanoseconds{0};
}

std::optional<Line> LineReader::next() {
  return delivered(readLine(fd_, false));
}

std::optional<Line> LineReader::nextReadingOnce(int through) {
  return delivered(readLine(through, true));
}

std::optional<Line> LineReader::delivered(std::optional<Line> line) {
  if (line) lastLineLong_ = line->text.size() > initialCapacity_ / 2;
  return line;
}

std::optional<Line> LineReader::readLine(int readFd, bool once) {
  noLine_ = NoLine::readPart;
  bool readDone = false;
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
    if (once && readDone) return std::nullopt;
    if (!readMore(readFd, once)) return std::nullopt;
    readDone = true;
  }
}

bool LineReader::readMore(int readFd, bool once) {
  const std::size_t roomEnd = makeRoom(!once);
  if (roomEnd == 0) {
    noLine_ = NoLine::noRoom;
    return false;
  }
  const auto took = [this](std::size_t got) {
    if (got == 0) endOfStream_ = true;
    broughtBytes_ = got > 0;
    paused_ = false;
    whole_.known = false;
    end_ += got;
    return true;
  };
  if (!once && spin_.count() > 0 && broughtBytes_) {
    const SpinningRead spun =
        readWithoutSleeping(readFd, {buffer_.data() + end_, roomEnd - end_}, spin_);
    if (spun.found == SpinningRead::Found::bytes) return took(spun.bytes);
    if (spun.found == SpinningRead::Found::noWay) spin_ = {};  // the plain read serves
    if (spun.found == SpinningRead::Found::failed) {
      stop_ = ReaderStop::readError;
      return false;
    }
  }
  for (;;) {
    const ssize_t got = ::read(readFd, buffer_.data() + end_, roomEnd - end_);
    if (got >= 0) return took(static_cast<std::size_t>(got));
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (once) {
        noLine_ = NoLine::wouldWait;
        return false;
      }
      if (waitUntilReady(readFd, POLLIN) == 0) continue;
    }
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

void LineReader::hold(const char* first) {
  heldBegin_ = static_cast<std::size_t>(first - buffer_.data());
  held_ = true;
}

bool LineReader::streamPaused(bool mayWait) {
  if (!paused_ && mayWait) {
    // Errors are for the read to find.
    paused_ = waitUntilReady(fd_, POLLIN, kPauseMilliseconds) == ETIMEDOUT;
  }
  return paused_;
}

std::size_t LineReader::makeRoomAroundHeld(bool mayWait) {
  // A silent stream is waited for only once the large buffer has gone back, which needs the
  // held bytes let go first.
  if (largeBufferMayGoBack() && streamPaused(mayWait)) return 0;
  // The pending bytes were carried to the front: reads fill the gap up to the held ones.
  if (heldBegin_ >= end_) return heldBegin_ > end_ ? heldBegin_ : 0;
  // The held bytes lie before the pending ones: read on up to the end of the buffer, then
  // carry the pending bytes to the front if they fit there in front of the held ones.
  if (end_ < capacity_) return capacity_;
  if (end_ - begin_ >= heldBegin_) return 0;
  moveToFront();
  return heldBegin_;
}

std::size_t LineReader::makeRoom(bool mayWait) {
  if (buffer_.data() == nullptr) {  // the first buffer could not be had
    stop_ = ReaderStop::noMemory;
    return 0;
  }
  if (held_) return makeRoomAroundHeld(mayWait);
  const std::size_t pending = end_ - begin_;
  if (pending == capacity_) {
    if (capacity_ == maxCapacity_) {
      stop_ = ReaderStop::lineTooLong;
      return 0;
    }
    return resize(std::min(capacity_ * 2, maxCapacity_)) ? capacity_ : 0;
  }
  // A long line has passed: give the large buffer back once what is left fits the small one,
  // as soon as a short line has followed or the stream pauses. While long lines keep coming
  // the buffer stays, and each finds its pages ready.
  if (largeBufferMayGoBack() && (!lastLineLong_ || streamPaused(mayWait))) {
    moveToFront();
    if (buffer_.resize(initialCapacity_)) capacity_ = initialCapacity_;  // else keep the large one
    buffer_.release(end_);  // the long line's pages past what is pending go back too
    return capacity_;
  }
  // A line longer than half the buffer makes it grow before it must, so that the next line
  // finds room beside this one while a writer still sends it from the buffer (see hold). The
  // line still fits if the system refuses.
  if (pending > capacity_ / 2 && capacity_ < maxCapacity_) {
    const std::size_t grown = std::min(capacity_ * 2, maxCapacity_);
    if (buffer_.resize(grown)) capacity_ = grown;
  }
  // Reads land at the front whenever little is pending, so the same few pages of the buffer
  // take every read: they stay in the cache, and the rest of the buffer is never touched.
  if (end_ == capacity_ || pending <= kSmallRemainder) moveToFront();
  return capacity_;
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

bool LineReader::resize(std::size_t capacity) {
  if (!buffer_.resize(capacity)) {
    stop_ = ReaderStop::noMemory;  // the line cannot be held, so the stream cannot go on
    return false;
  }
  capacity_ = capacity;
  return true;
}

}  // namespace support
