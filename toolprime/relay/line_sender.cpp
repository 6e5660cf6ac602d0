#include "toolprime/relay/line_sender.h"

#include <poll.h>

#include <cerrno>
#include <utility>

#include "support/wait_ready.h"
#include "support/write_all.h"

namespace toolprime {

void LineSender::flush() {
  OutgoingLines& lines = *gathering_;
  if (lines.empty()) return;
  waitWritten();
  const bool longLine = std::exchange(longLine_, false);
  if (!longLine || !endsReady()) {
    write(lines);
    return;
  }
  owed_ = lines.spans();
  if (!writeOwed() || owed_.empty()) {
    owed_ = {};
    lines.clear();
    return;
  }
  reader_.hold(lines.first());
  gathering_ = gathering_ == lines_.data() ? &lines_[1] : lines_.data();
}

void LineSender::waitWritten() {
  while (!owed_.empty()) {
    if (support::waitUntilReady(output_->fd(), POLLOUT) != 0 || !writeOwed()) break;
  }
  if (reader_.holding()) {
    owed_ = {};
    (gathering_ == lines_.data() ? lines_[1] : lines_[0]).clear();
    reader_.letGo();
  }
}

void LineSender::write(OutgoingLines& lines) const {
  const std::span<iovec> spans = lines.spans();
  (void)(standardStream_ ? support::writeStandardStream(fd_, spans)
                         : support::writeAll(fd_, spans));
  lines.clear();
}

bool LineSender::writeOwed() {
  support::Result<std::span<iovec>> owed = output_->writeSome(owed_);
  if (!owed) return false;
  owed_ = *owed;
  return true;
}

bool LineSender::endsReady() {
  if (output_) return true;
  if (endsFailed_) return false;
  support::Result<support::NonBlockingEnd> output =
      support::NonBlockingEnd::forWriting(fd_, standardStream_);
  if (!output) {
    endsFailed_ = true;  // every run is written at once from now on
    return false;
  }
  output_.emplace(std::move(*output));
  if (support::Result<support::NonBlockingEnd> input =
          support::NonBlockingEnd::forReading(reader_.fd()))
    input_.emplace(std::move(*input));
  return true;
}

std::optional<support::Line> LineSender::nextWhileSending() {
  using NoLine = support::LineReader::NoLine;
  bool readable = false;  // poll found the source readable
  for (;;) {
    // One write and one read in turn, as long as either goes; poll only once neither does.
    const std::size_t owedBefore = owed_.size();
    const std::size_t frontBefore = owed_.front().iov_len;
    if (!writeOwed()) owed_ = {};
    if (owed_.empty()) {
      waitWritten();  // lets the held bytes go
      return reader_.next();
    }
    bool progress = owed_.size() != owedBefore || owed_.front().iov_len != frontBefore;
    if (input_ || readable) {
      readable = false;
      std::optional<support::Line> line =
          reader_.nextReadingOnce(input_ ? input_->fd() : reader_.fd());
      if (line || reader_.stopReason() != support::ReaderStop::none ||
          reader_.noLine() == NoLine::noRoom)
        return line;
      progress |= reader_.noLine() == NoLine::readPart;
    }
    if (progress) continue;
    pollfd ready[2] = {{input_ ? input_->fd() : reader_.fd(), POLLIN, 0},
                       {output_->fd(), POLLOUT, 0}};
    if (::poll(ready, 2, -1) < 0 && errno != EINTR) {
      waitWritten();  // without poll the run goes out first, then the reader waits as ever
      return reader_.next();
    }
    readable = ready[0].revents != 0;
  }
}

}  // namespace toolprime
