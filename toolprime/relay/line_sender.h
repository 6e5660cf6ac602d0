#pragma once

#include <limits.h>
#include <sys/uio.h>

#include <array>
#include <cstddef>
#include <optional>
#include <span>

#include "support/line_reader.h"
#include "support/nonblocking_end.h"

namespace toolprime {

/// Lines on their way out, as spans for one writev. A line whose own line feed follows it in
/// the reader's buffer goes out in place with it, and neighbouring lines in the buffer merge
/// into one span, so a run of plain lines costs one span and no copy. The spans live in the
/// object itself: relaying never asks for memory beyond the line buffers.
class OutgoingLines {
 public:
  bool full() const { return count_ + 2 > kMaxSpans; }
  bool empty() const { return count_ == 0; }
  /// Where the first line lies in the reader's buffer, even when it is empty and its only span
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
/// their order. A run with a line as long as the pipes around the relay hold is written without
/// waiting, as far as the destination takes it, and the rest goes out whenever the destination
/// has room while the reader goes on reading the next line around it (the reader holds the run's
/// bytes meanwhile): the source and the destination then both stay busy, as with a plain byte
/// copier, and one thread both reads each byte and writes it, so the line stays in that
/// processor's caches. Runs of shorter lines are written at once, waiting where the destination
/// is full, as are long ones where the destination cannot be written without waiting (a file, a
/// terminal). At most one run is on its way, and nothing else is written before it has gone out,
/// so the sender needs no memory beyond the reader's buffer and two sets of spans. Failed writes
/// are ignored (a reader of a standard stream that has gone ends the process).
class LineSender {
 public:
  LineSender(support::LineReader& reader, int fd, bool standardStream)
      : reader_(reader), fd_(fd), standardStream_(standardStream) {}
  LineSender(const LineSender&) = delete;
  LineSender& operator=(const LineSender&) = delete;
  /// Writes what is still on its way.
  ~LineSender() { waitWritten(); }

  void add(const support::Line& line) {
    longLine_ |= line.text.size() >= kLongLineBytes;
    gathering_->add(line);
  }
  bool full() const { return gathering_->full(); }
  /// Sends what has gathered: written at once, or started on its way.
  void flush();
  /// Returns once everything sent so far has been written; the reader holds nothing then.
  void waitWritten();

  /// The gather-and-write step: reads lines until the reader stops and passes each line that
  /// must be seen to `take`, which adds it (and may flush first) and says whether the lines after
  /// it must still be seen. Lines before the first that `mark` finds (see LineReader::Mark; without
  /// one, all are seen), and every line once `take` has said no, are not seen: they go as whole
  /// runs from the buffer, each one span (see LineReader::nextBufferedRun). Every line already in
  /// the buffer joins the one just read in a single send, and nothing waits for more input. All is
  /// written on return.
  template <typename Take>
  void relay(Take take, support::LineReader::Mark mark) {
    bool seeing = true;
    for (;;) {
      std::optional<support::Line> line = owed_.empty() ? reader_.next() : nextWhileSending();
      if (!line) {
        if (reader_.stopReason() != support::ReaderStop::none) break;
        waitWritten();  // the next read needs the place of the bytes still being written
        continue;
      }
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
    waitWritten();
  }

 private:
  // Only a run with a line of at least 256 KiB (four default pipes) goes on its way while the
  // reader reads on: the reader then spends long on one line, and a plain byte copier would have
  // passed its start on long ago. Runs of shorter lines, however many, are written at once: the
  // destination takes them as fast. A run of lines taken from the buffer in one piece
  // (LineReader::nextBufferedRun) counts as one line here: it is that long only where one read
  // brought that much (from a file, say).
  static constexpr std::size_t kLongLineBytes = (256 << 10) - 1;

  void write(OutgoingLines& lines) const;
  /// Writes what the destination takes of the run on its way; false when a write failed.
  bool writeOwed();
  /// The next line while a run is on its way: waits until the source has something to read or
  /// the destination has room, and writes whenever it has.
  std::optional<support::Line> nextWhileSending();
  /// Opens the non-blocking ends for the first long run; false where the destination has none.
  bool endsReady();

  support::LineReader& reader_;
  int fd_;
  bool standardStream_;
  std::array<OutgoingLines, 2> lines_;
  OutgoingLines* gathering_ =
      lines_.data();         // the other one is on its way while owed_ is not empty
  std::span<iovec> owed_;    // what is still to be written of the run on its way
  bool longLine_ = false;    // the run gathering holds a line of kLongLineBytes or more
  bool endsFailed_ = false;  // the destination cannot be written without waiting
  std::optional<support::NonBlockingEnd> output_;
  // The source read without waiting; where it has no such way, it is read once poll has found
  // it readable.
  std::optional<support::NonBlockingEnd> input_;
};

}  // namespace toolprime
