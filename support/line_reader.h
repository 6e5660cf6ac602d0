#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string_view>

namespace support {

/// One line as a reader delivers it: its bytes without the line feed and without one carriage
/// return just before it. The view points into the reader's buffer and stays valid until the
/// reader is next asked to read from its descriptor.
struct Line {
  std::string_view text;
  /// True when the byte right after `text` in the buffer is the line's own line feed, so that
  /// the line and its line feed can go out as one span.
  bool lineFeedFollows = false;
};

/// Why a reader delivers no more lines. `noMemory`: the buffer could not be had or could not
/// grow for a line within the limit.
enum class ReaderStop { none, endOfStream, readError, lineTooLong, noMemory };

/// Cuts a byte stream into lines. The buffer starts at `initialCapacity` bytes and doubles
/// whenever a line does not fit (or fills more than half of it), up to `maxCapacity`; after
/// long lines it goes back to its first size once a short line follows or the stream pauses. A line
/// must fit together with its line feed, and a last line without one must leave room for the read
/// that finds the end of the stream, so the longest line delivered is maxCapacity - 1 bytes. After
/// a longer line, a read error, a buffer that cannot grow or the end of the stream the reader stops
/// for good. A non-blocking descriptor is waited on (poll) when it has nothing to read: that is
/// never the end of the stream.
class LineReader {
 public:
  LineReader(int fd, std::size_t initialCapacity, std::size_t maxCapacity);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  /// The next line, reading from the descriptor as needed: a line is delivered as soon as its
  /// line feed has arrived. Nothing once the reader has stopped. While bytes are held (see
  /// hold), nothing is also what comes when the next read would need their place: stopReason()
  /// then stays `none`, and next() goes on once they are let go.
  std::optional<Line> next();

  /// next() for a caller with other work while the stream has nothing to read: it reads at
  /// most once, through `through` (the reader's own descriptor when that is known to be
  /// readable, or a non-blocking open of the same stream), and delivers nothing, with
  /// stopReason() staying `none`, when that read did not complete a line; noLine() then says why.
  /// It never waits, not even for the pause after a long line that gives the large buffer back.
  std::optional<Line> nextReadingOnce(int through);
  /// Why nextReadingOnce delivered nothing: `readPart`, a read brought part of a line (or
  /// nothing to read yet); `wouldWait`, the read would have waited; `noRoom`, the held bytes
  /// leave no room for a read.
  enum class NoLine { readPart, wouldWait, noRoom };
  NoLine noLine() const { return noLine_; }
  int fd() const { return fd_; }

  /// The next line only when it already lies whole in the buffer; never reads, so views of
  /// lines taken before stay valid.
  std::optional<Line> nextBuffered();

  /// Finds, in a text of whole lines, the first byte of a line that its reader's user must see
  /// alone; npos when there is none.
  using Mark = std::size_t (*)(std::string_view lines);

  /// Like nextBuffered, but takes as many whole lines from the front of the buffer as can go out
  /// as they lie, and delivers them as one Line: its text holds the line feeds between them, and
  /// its own last line feed follows it. The run ends before the first line that holds a carriage
  /// return (which may have to be dropped) or a byte that `mark` finds. Nothing when there is no
  /// whole line or when the first one is such a line: nextBuffered then delivers it.
  std::optional<Line> nextBufferedRun(Mark mark = nullptr);

  /// Keeps the delivered bytes from `first` (within the buffer) up to the first byte not yet
  /// delivered where they are, for a writer that still sends them from there: until letGo(),
  /// reads land only around them, and the buffer neither moves, grows, shrinks nor gives pages
  /// back. Holding stops the reader from nothing else.
  void hold(const char* first);
  void letGo() { held_ = false; }
  bool holding() const { return held_; }

  /// From now on a read that would sleep on an empty pipe or socket (next(), not
  /// nextReadingOnce) first asks again without sleeping for up to `span` (see
  /// readWithoutSleeping), and sleeps only when nothing came; a zero span turns that off, as it
  /// starts. Only a stream whose last read brought bytes is asked again: one that is busy may
  /// bring more within microseconds, one that has brought nothing yet (a client that has not
  /// begun) is waited for at once. Other descriptors are read as before: a file has its bytes or
  /// its end at once. Where the descriptor turns out to have no way to be read without sleeping,
  /// the reader stops trying.
  void spinBeforeSleeping(std::chrono::nanoseconds span);

  /// False when the first buffer could not be mapped; such a reader stops at once (noMemory).
  bool hasBuffer() const { return buffer_.data() != nullptr; }
  ReaderStop stopReason() const { return stop_; }
  std::size_t capacity() const { return capacity_; }

 private:
  /// Makes space after the pending bytes for one more read and returns where that space ends;
  /// 0 when there is none: the reader has stopped (the pending line already fills the largest
  /// buffer, or the buffer could not be had) or the held bytes are in the way. Without
  /// `mayWait` it never waits for the stream to pause (see streamPaused).
  std::size_t makeRoom(bool mayWait);
  /// The same while bytes are held.
  std::size_t makeRoomAroundHeld(bool mayWait);
  /// The buffer is larger than its first size, and what is pending fits half of that size: the
  /// large buffer may then go back (see makeRoom).
  bool largeBufferMayGoBack() const {
    return capacity_ > initialCapacity_ && end_ - begin_ <= initialCapacity_ / 2;
  }
  /// True once the stream has had nothing to read for a short while since the last read; false
  /// without asking where the caller may not wait (nextReadingOnce), whose next wait for input
  /// then decides.
  bool streamPaused(bool mayWait);
  /// Moves the pending bytes to the start of the buffer.
  void moveToFront();
  /// Grows or shrinks the buffer, pending bytes kept; stops the reader when that fails.
  bool resize(std::size_t capacity);
  /// next() through `readFd`, but for keeping lastLineLong_; with `once`, nextReadingOnce().
  std::optional<Line> readLine(int readFd, bool once);
  /// One read into the room after the pending bytes, tried again after an interruption and,
  /// unless `once`, after waiting where the descriptor has nothing yet; false when nothing was
  /// read, with noLine_ or stop_ saying why.
  bool readMore(int readFd, bool once);
  /// Notes whether a delivered line was long, for the buffer's going back.
  std::optional<Line> delivered(std::optional<Line> line);
  Line takeLine(std::size_t end, bool lineFeedFollows);

  /// Anonymous memory mapped for the buffer: pages cost nothing until data reaches them, a
  /// buffer that grows past 2 MiB moves to huge pages (all other growth remaps it, without a
  /// copy), and a shrunk one goes back to the system at once (a heap block might stay with the
  /// process).
  class MappedBuffer {
   public:
    explicit MappedBuffer(std::size_t size);
    MappedBuffer(const MappedBuffer&) = delete;
    MappedBuffer& operator=(const MappedBuffer&) = delete;
    ~MappedBuffer();
    char* data() const { return data_; }
    /// Changes the size, keeping the first min(old, new) bytes; false when the system refuses.
    bool resize(std::size_t size);
    /// Gives the pages from `from` (rounded up to a page) to the end back to the system; they
    /// read as zeros when next touched.
    void release(std::size_t from);

   private:
    char* data_;
    std::size_t size_;
  };

  int fd_;
  std::size_t initialCapacity_;
  std::size_t maxCapacity_;
  std::size_t capacity_;
  MappedBuffer buffer_;
  std::size_t begin_ = 0;      // first byte not yet delivered
  std::size_t scanned_ = 0;    // bytes before this are known to hold no line feed
  std::size_t end_ = 0;        // one past the last byte read
  std::size_t heldBegin_ = 0;  // the first held byte, while held_
  bool held_ = false;
  // The line next() delivered last (the one the reader waited for; checking every line from
  // the buffer would cost each of them) was longer than half the first buffer.
  bool lastLineLong_ = false;
  bool paused_ = false;               // see streamPaused
  std::chrono::nanoseconds spin_{0};  // see spinBeforeSleeping
  bool broughtBytes_ = false;         // the last read brought bytes
  NoLine noLine_ = NoLine::readPart;
  bool endOfStream_ = false;
  ReaderStop stop_ = ReaderStop::none;

  static constexpr std::size_t kUnsearched = static_cast<std::size_t>(-1);
  /// What nextBufferedRun found among the whole lines in the buffer, kept until the next read
  /// or move: the last line feed; the first carriage return at or after where it was searched
  /// from (or `end` when there is none), and likewise the first byte that `markedBy` marked
  /// before that carriage return. A position before begin_ has been passed and is searched again.
  struct WholeLines {
    bool known = false;
    std::size_t end = 0;
    std::size_t carriageReturn = kUnsearched;
    std::size_t mark = kUnsearched;
    Mark markedBy = nullptr;
  };
  WholeLines whole_;
};

}  // namespace support
