#pragma once

#include <limits.h>
#include <sys/uio.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <optional>
#include <span>

#include "support/line_reader.h"
#include "support/nonblocking_end.h"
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
/// their order. A run with a long line goes out while the reader goes on reading the next line
/// around its bytes (the reader holds them meanwhile), so that the source and the destination
/// both stay busy, as with a plain byte copier; a line may leave only once it is whole, but the
/// next one need not wait until it has gone. How, depends on the processors the relay may use:
///   - With three or more, the reading thread writes the run itself without waiting, at most
///     64 KiB at a time, as far as the destination takes it, and reads in between (through
///     non-blocking opens of their own of the source and the destination, see
///     support::NonBlockingEnd): one processor then both reads each byte and writes it, while the
///     line is still in its caches.
///   - With one or two, shared with the source and the destination, a thread of the sender's own
///     writes the run from the reader's buffer: the relay then gets two shares of them.
/// Runs of shorter lines are written at once, waiting where the destination is full, with no
/// thread and no wake-up; so are long ones where neither way can be had. At most one run is on
/// its way, and nothing else is written or handed on before it has gone out, so the sender needs
/// no memory beyond the reader's buffer and two sets of spans. Failed writes are ignored (a
/// reader of a standard stream that has gone ends the process).
class LineSender {
 public:
  /// `spareProcessors`: whether the wrapper may use three processors or more
  /// (processorsToSpare, asked once as the relay starts).
  LineSender(support::LineReader& reader, int fd, bool standardStream, bool spareProcessors)
      : reader_(reader),
        fd_(fd),
        standardStream_(standardStream),
        spareProcessors_(spareProcessors) {}
  LineSender(const LineSender&) = delete;
  LineSender& operator=(const LineSender&) = delete;
  /// Waits until everything has been written, then ends the thread.
  ~LineSender();

  void add(const support::Line& line) {
    longest_ = std::max(longest_, line.text.size());
    gathering_->add(line);
  }
  bool full() const { return gathering_->full(); }
  /// Sends what has gathered: written at once, or started on its way.
  void flush();
  /// Returns once everything sent so far has been written; the reader holds nothing then.
  void waitWritten() {
    if (handed_) waitForThread();
    if (!owed_.empty() || reader_.holding()) finishOwed();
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
      std::optional<support::Line> line = owed_.empty() ? reader_.next() : nextWhileWriting();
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
  // A run goes on its way only with a line of at least 128 KiB (two default pipes) where the
  // reading thread writes it, and 256 KiB (four) where the thread does: the reader then spends
  // long on one line, and a plain byte copier would have passed its start on long ago. Runs of
  // shorter lines, however many, are written at once: the destination takes them as fast. From
  // 128 KiB instead of 256 KiB, 128 KiB lines went from 0.6 to 0.8 of a plain byte copier's
  // speed without waiting; 64 KiB lines gained nothing from 64 KiB on, and handing over from 64
  // KiB made them 10 to 25 % slower (wake-ups, and the reads walk through the whole buffer). A run
  // of lines taken from the buffer in one piece (LineReader::nextBufferedRun) counts as one line
  // here: it is that long only where one read brought that much (from a file, say).
  static constexpr std::size_t kOwnWriteBytes = (128 << 10) - 1;
  static constexpr std::size_t kHandOverBytes = (256 << 10) - 1;
  // Each write without waiting takes at most this much, so that the reads in between come
  // often, whatever the destination's pipe holds: one write as large as a 256 KiB pipe into the
  // child kept the source waiting meanwhile (client→child with 1 MiB lines, all cores, 0.66 to
  // 0.77 of a plain byte copier's speed, against 0.85 to 0.93 with 64 KiB).
  static constexpr std::size_t kOwnWritePiece = 64 << 10;

  enum class Way { unknown, ownWrites, thread, atOnce };

  void write(OutgoingLines& lines) const;
  /// How long runs go from now on: decided at the first one.
  Way wayForLongRuns();
  bool threadReady();
  void waitForThread();
  void writeHanded();
  /// One write of the run that the reading thread writes; false when the write failed.
  bool writeOwed();
  /// writeOwed() for nextWhileWriting: true when the write took something (or failed, which
  /// drops the rest of the run).
  bool writeStep();
  /// Writes the rest of that run, waiting for room, and lets its bytes go.
  void finishOwed();
  /// The next line while that run is on its way: writes and reads in turn, waiting only when
  /// neither can go on.
  std::optional<support::Line> nextWhileWriting();

  support::LineReader& reader_;
  int fd_;
  bool standardStream_;
  bool spareProcessors_;
  std::array<OutgoingLines, 2> lines_;
  OutgoingLines* gathering_ = lines_.data();  // the other one is on its way while one is
  std::size_t longest_ = 0;                   // the longest line of the run gathering
  Way way_ = Way::unknown;
  // The reading thread's own writes: what is still owed of the run, the destination and the
  // source without waiting (where the source has no such way, it is read once poll finds it
  // readable).
  std::span<iovec> owed_;
  std::optional<support::NonBlockingEnd> output_;
  std::optional<support::NonBlockingEnd> input_;
  // The thread: handed_ is set as the caller knows it, cleared only by waitForThread.
  bool handed_ = false;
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
