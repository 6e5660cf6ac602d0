#pragma once

#include <limits.h>
#include <sys/uio.h>

#include <array>
#include <cstddef>
#include <optional>
#include <span>

#include "support/line_reader.h"

namespace toolprime {

/// Lines on their way out, as spans for one writev. A line whose own line feed follows it in
/// the reader's buffer goes out in place with it, and neighbouring lines in the buffer merge
/// into one span, so a run of plain lines costs one span and no copy. The spans live in the
/// object itself: relaying never asks for memory beyond the line buffers.
class OutgoingLines {
 public:
  bool full() const { return count_ + 2 > kMaxSpans; }
  bool empty() const { return count_ == 0; }
  /// Where the first line lies in the reader's buffer, even when it is empty and its first span
  /// is the line feed added after it.
  const char* first() const { return first_; }

  void add(const support::Line& line) {
    char* start = const_cast<char*>(line.text.data());
    if (count_ == 0) first_ = start;
    if (line.lineFeedFollows) {
      append(start, line.text.size() + 1);
    } else {
      append(start, line.text.size());
      append(const_cast<char*>(&kLineFeed), 1);
    }
  }
  std::span<iovec> spans() { return {spans_.data(), count_}; }
  void clear() { count_ = 0; }

 private:
  static constexpr std::size_t kMaxSpans = IOV_MAX;

  static constexpr char kLineFeed = '\n';

  // Here, not in a source file of its own, so that the relay's loop takes each line without a
  // call.
  void append(char* start, std::size_t length) {
    if (length == 0) return;
    if (count_ > 0) {
      iovec& last = spans_[count_ - 1];
      const bool adjacent = static_cast<char*>(last.iov_base) + last.iov_len == start;
      if (adjacent && last.iov_base != &kLineFeed && start != &kLineFeed) {
        last.iov_len += length;
        return;
      }
    }
    spans_[count_++] = {start, length};
  }

  std::array<iovec, kMaxSpans> spans_;
  std::size_t count_ = 0;
  const char* first_ = nullptr;
};

/// Gathers one direction's lines from its reader and writes them to their destination, in
/// their order, straight from the reader's buffer. A send that holds a line as long as a pipe
/// goes out in pieces of that size, and between two pieces the reader takes in what its source
/// holds by then, without waiting (LineReader::readIfReady): the source then keeps flowing
/// while the long line goes out, as with a plain byte copier, where a line read whole before
/// any of it goes would leave the source and the destination waiting on each other in turn.
/// Everything is written on the caller's thread, in the calls a byte copier makes, so the
/// sender needs no memory beyond the reader's buffer and one set of spans. Failed writes are
/// ignored (a reader of a standard stream that has gone ends the process).
class LineSender {
 public:
  LineSender(support::LineReader& reader, int fd, bool standardStream)
      : reader_(reader), fd_(fd), standardStream_(standardStream) {}
  LineSender(const LineSender&) = delete;
  LineSender& operator=(const LineSender&) = delete;

  void add(const support::Line& line) {
    longLine_ |= line.text.size() >= kPieceBytes;
    lines_.add(line);
  }
  bool full() const { return lines_.full(); }
  /// Writes what has gathered; everything sent so far has been written on return.
  void flush();

  /// The gather-and-write step: reads lines until the reader stops and passes each line that
  /// must be seen to `take`, which adds it (and may flush first) and says whether the lines after
  /// it must still be seen. Lines before the first that `mark` finds (see LineReader::Mark; without
  /// one, all are seen), and every line once `take` has said no, are not seen: they go as whole
  /// runs from the buffer, each one span (see LineReader::nextBufferedRun). Every line already in
  /// the buffer joins the one just read in a single send, and nothing waits for more input.
  template <typename Take>
  void relay(Take take, support::LineReader::Mark mark) {
    bool seeing = true;
    while (std::optional<support::Line> line = reader_.next()) {
      seeing = take(*line);
      while (!full()) {
        if (!seeing || mark != nullptr) {
          if (std::optional<support::Line> run = reader_.nextBufferedRun(seeing ? mark : nullptr)) {
            add(*run);
            continue;
          }
        }
        std::optional<support::Line> alone = reader_.nextBuffered();
        if (!alone) break;
        seeing = take(*alone);
      }
      flush();
    }
  }

 private:
  // What a pipe of the system's default size holds. A send with a line at least this long goes
  // out in pieces of this size, with a read between two of them; shorter lines, however many,
  // go out in one write, since the next line is already in the buffer or on its way. A run of
  // lines taken from the buffer in one piece (LineReader::nextBufferedRun) counts as one line
  // here: it is that long only where one read brought that much (from a file, say).
  static constexpr std::size_t kPieceBytes = 64 << 10;

  /// Writes `spans` whole; false when the write failed, and the rest of the send with it.
  bool write(std::span<iovec> spans) const;
  void writeInPieces(std::span<iovec> spans);

  support::LineReader& reader_;
  int fd_;
  bool standardStream_;
  OutgoingLines lines_;
  bool longLine_ = false;  // the send gathering holds a line of kPieceBytes or more
};

}  // namespace toolprime
