#pragma once

#include <limits.h>
#include <sys/uio.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <optional>
#include <span>

#include "support/line_reader.h"
#include "toolprime/relay/threads.h"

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
/// their order. A run with a line as long as the pipes around the relay hold goes to a thread
/// of the sender's own, which writes it straight from the reader's buffer while the reader goes on
/// reading the next line around it (the reader holds the run's bytes meanwhile): the source and
/// the destination then both stay busy, as with a plain byte copier. Runs of shorter lines are
/// written at once by the caller, with no thread and no wake-up, as are long ones when the thread
/// cannot be had. At most one run is in the thread's hands, and nothing else is written or
/// handed on before it has gone out, so the sender needs no memory beyond the reader's buffer
/// and two sets of spans. Failed writes are ignored (a reader of a standard stream that has
/// gone ends the process).
class LineSender {
 public:
  LineSender(support::LineReader& reader, int fd, bool standardStream)
      : reader_(reader), fd_(fd), standardStream_(standardStream) {}
  LineSender(const LineSender&) = delete;
  LineSender& operator=(const LineSender&) = delete;
  /// Waits until everything has been written, then ends the thread.
  ~LineSender();

  void add(const support::Line& line) {
    longLine_ |= line.text.size() >= kHandOverBytes;
    gathering_->add(line);
  }
  bool full() const { return gathering_->full(); }
  /// Sends what has gathered: written at once, or handed to the thread.
  void flush();
  /// Returns once everything sent so far has been written; the reader holds nothing then.
  void waitWritten() {
    if (handed_) waitForThread();
  }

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
      std::optional<support::Line> line = reader_.next();
      if (!line) {
        if (reader_.stopReason() != support::ReaderStop::none) break;
        waitForThread();  // the next read needs the place of the bytes still being written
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
  // Only a run with a line of at least 256 KiB (four default pipes) goes to the thread: the
  // reader then spends long on one line, and a plain byte copier would have passed its start on
  // long ago. Runs of shorter lines, however many, go out at once: the destination takes them as
  // fast, and a hand-over would only add wake-ups and walk the reads through the whole buffer
  // (handing over from 64 KiB on made 64 KiB lines 10 to 25 % slower). A run of lines taken from
  // the buffer in one piece (LineReader::nextBufferedRun) counts as one line here: it is that
  // long only where one read brought that much (from a file, say), and the thread then writes it
  // while the next read comes in.
  static constexpr std::size_t kHandOverBytes = (256 << 10) - 1;

  void write(OutgoingLines& lines) const;
  bool threadReady();
  void waitForThread();
  void writeHanded();

  support::LineReader& reader_;
  int fd_;
  bool standardStream_;
  std::array<OutgoingLines, 2> lines_;
  OutgoingLines* gathering_ = lines_.data();  // the other one is the thread's while handed_
  bool longLine_ = false;  // the run gathering holds a line of kHandOverBytes or more
  bool handed_ = false;    // as the caller knows it: cleared only by waitForThread
  bool threadFailed_ = false;
  // The hand-over: the caller sets toWrite_, then state_ to kHanded; the thread writes that
  // run and sets state_ back to kEmpty. Waiting on the atomic costs a futex and nothing else, so
  // the hand-over brings no locks into the program.
  static constexpr int kEmpty = 0;
  static constexpr int kHanded = 1;
  static constexpr int kQuit = 2;
  std::atomic<int> state_{kEmpty};
  OutgoingLines* toWrite_ = nullptr;  // the thread's to read while state_ is kHanded
  std::optional<JoiningThread> thread_;
};

}  // namespace toolprime
