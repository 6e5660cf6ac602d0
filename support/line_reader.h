#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "support/mapped_buffer.h"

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
/// whenever a line does not fit, up to `maxCapacity`; once a longer line has gone and little is
/// pending it goes back to its first size. A line must fit together with its line feed, and a
/// last line without one must leave room for the read that finds the end of the stream, so the
/// longest line delivered is maxCapacity - 1 bytes. After a longer line, a read error, a buffer
/// that cannot grow or the end of the stream the reader stops for good. A non-blocking
/// descriptor is waited on (poll) when it has nothing to read: that is never the end of the
/// stream.
class LineReader {
 public:
  LineReader(int fd, std::size_t initialCapacity, std::size_t maxCapacity);
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  /// The next line, reading from the descriptor as needed: a line is delivered as soon as its
  /// line feed has arrived. Nothing once the reader has stopped.
  std::optional<Line> next();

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

  /// False when the first buffer could not be mapped; such a reader stops at once (noMemory).
  bool hasBuffer() const { return buffer_.data() != nullptr; }
  ReaderStop stopReason() const { return stop_; }
  std::size_t capacity() const { return buffer_.size(); }

 private:
  /// Makes space after the pending bytes for one more read and returns where that space ends;
  /// 0 when the reader has stopped (the pending line already fills the largest buffer, or the
  /// buffer could not be had).
  std::size_t makeRoom();
  /// Moves the pending bytes to the start of the buffer.
  void moveToFront();
  /// One read into the room after the pending bytes, tried again after an interruption and
  /// after waiting where the descriptor has nothing yet; false when the reader has stopped.
  bool readMore();
  Line takeLine(std::size_t end, bool lineFeedFollows);

  int fd_;
  std::size_t initialCapacity_;
  std::size_t maxCapacity_;
  MappedBuffer buffer_;
  std::size_t begin_ = 0;    // first byte not yet delivered
  std::size_t scanned_ = 0;  // bytes before this are known to hold no line feed
  std::size_t end_ = 0;      // one past the last byte read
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
