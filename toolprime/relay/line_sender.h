#pragma once

#include <optional>

#include "support/line_reader.h"
#include "toolprime/relay/outgoing_lines.h"

namespace toolprime {

/// Gathers one direction's lines from its reader and writes them to their destination, in their
/// order: every line already in the reader's buffer joins the one just read in a single writev,
/// straight from the buffer, and nothing waits for more input. The write waits while the
/// destination is full; failed writes are ignored (a reader of a standard stream that has gone
/// ends the process).
class LineSender {
 public:
  LineSender(support::LineReader& reader, int fd, bool standardStream)
      : reader_(reader), fd_(fd), standardStream_(standardStream) {}
  LineSender(const LineSender&) = delete;
  LineSender& operator=(const LineSender&) = delete;

  void add(const support::Line& line) { lines_.add(line); }
  /// Writes what has gathered; returns once it is all written (or the write failed).
  void flush();

  /// The gather-and-write step: reads lines until the reader stops and passes each line that
  /// must be seen to `take`, which adds it (and may flush first) and says whether the lines after
  /// it must still be seen. Lines before the first that `mark` finds (see LineReader::Mark; without
  /// one, all are seen), and every line once `take` has said no, are not seen: they go as whole
  /// runs from the buffer, each one span (see LineReader::nextBufferedRun). All is written on
  /// return.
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
  bool full() const { return lines_.full(); }
  support::LineReader& reader_;
  int fd_;
  bool standardStream_;
  OutgoingLines lines_;
};

}  // namespace toolprime
