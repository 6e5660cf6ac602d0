#include "toolprime/relay/line_sender.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "support/wait_ready.h"
#include "support/write_all.h"

namespace toolprime {

LineSender::~LineSender() {
  waitWritten();
  if (!thread_) return;
  state_.store(kQuit, std::memory_order_release);
  state_.notify_one();
  thread_->join();
}

void LineSender::flush() {
  OutgoingLines& lines = *gathering_;
  if (lines.empty()) return;
  waitWritten();
  const std::size_t longest = std::exchange(longest_, 0);
  const Way way = longest < kOwnWriteBytes ? Way::atOnce : wayForLongRuns();
  if (way == Way::ownWrites) {
    owed_ = lines.spans();
    if (!writeOwed() || owed_.empty()) {
      owed_ = {};
      lines.clear();
      return;
    }
  } else if (way == Way::thread && longest >= kHandOverBytes && threadReady()) {
    toWrite_ = &lines;
    state_.store(kHanded, std::memory_order_release);
    state_.notify_one();
    handed_ = true;
  } else {
    write(lines);
    return;
  }
  reader_.hold(lines.first());
  gathering_ = gathering_ == lines_.data() ? &lines_[1] : lines_.data();
}

void LineSender::write(OutgoingLines& lines) const {
  const std::span<iovec> spans = lines.spans();
  (void)(standardStream_ ? support::writeStandardStream(fd_, spans)
                         : support::writeAll(fd_, spans));
  lines.clear();
}

LineSender::Way LineSender::wayForLongRuns() {
  if (way_ != Way::unknown) return way_;
  way_ = Way::thread;
  if (!spareProcessors_) return way_;
  support::Result<support::NonBlockingEnd> output =
      support::NonBlockingEnd::forWriting(fd_, standardStream_);
  if (!output) return way_;  // a file or a terminal, say: the thread writes
  output_.emplace(std::move(*output));
  if (support::Result<support::NonBlockingEnd> input =
          support::NonBlockingEnd::forReading(reader_.fd()))
    input_.emplace(std::move(*input));
  way_ = Way::ownWrites;
  return way_;
}

bool LineSender::threadReady() {
  if (thread_) return true;
  if (threadFailed_) return false;
  LineSender* const self = this;
  support::Result<JoiningThread> started = JoiningThread::start([self] { self->writeHanded(); });
  if (!started) {
    threadFailed_ = true;  // every run is written at once from now on
    return false;
  }
  thread_.emplace(std::move(*started));
  return true;
}

void LineSender::waitForThread() {
  while (state_.load(std::memory_order_acquire) == kHanded)
    state_.wait(kHanded, std::memory_order_acquire);
  handed_ = false;
  reader_.letGo();
}

void LineSender::writeHanded() {
  for (;;) {
    state_.wait(kEmpty, std::memory_order_acquire);
    const int state = state_.load(std::memory_order_acquire);
    if (state == kQuit) return;
    if (state != kHanded) continue;
    write(*toWrite_);
    state_.store(kEmpty, std::memory_order_release);
    state_.notify_one();
  }
}

bool LineSender::writeOwed() {
  support::Result<std::span<iovec>> owed = output_->writeSome(owed_, kOwnWritePiece);
  if (!owed) return false;
  owed_ = *owed;
  return true;
}

void LineSender::finishOwed() {
  while (!owed_.empty()) {
    if (support::waitUntilReady(output_->fd(), POLLOUT) != 0 || !writeOwed()) break;
  }
  owed_ = {};
  (gathering_ == lines_.data() ? lines_[1] : lines_[0]).clear();
  reader_.letGo();
}

bool LineSender::writeStep() {
  const std::size_t owedBefore = owed_.size();
  const std::size_t frontBefore = owed_.front().iov_len;
  if (!writeOwed()) {
    owed_ = {};  // nothing more of the run can go
    return true;
  }
  return owed_.size() != owedBefore || (!owed_.empty() && owed_.front().iov_len != frontBefore);
}

std::optional<support::Line> LineSender::nextWhileWriting() {
  using NoLine = support::LineReader::NoLine;
  const int source = input_ ? input_->fd() : reader_.fd();
  // Worth a try: not known to be full or empty. The source's own descriptor, read where it has
  // no non-blocking end, is read only once poll has found it readable.
  bool writable = true;
  bool readable = input_.has_value();
  for (;;) {
    // One write and one read in turn, as long as either goes; poll only once neither does.
    bool progress = writable && writeStep();
    if (owed_.empty()) {
      finishOwed();  // lets the held bytes go
      return reader_.next();
    }
    if (readable) {
      std::optional<support::Line> line = reader_.nextReadingOnce(source);
      const bool stopped = reader_.stopReason() != support::ReaderStop::none;
      if (line || stopped || reader_.noLine() == NoLine::noRoom) return line;
      progress |= reader_.noLine() == NoLine::readPart;
    }
    writable = true;
    readable = input_.has_value();
    if (progress) continue;
    pollfd ready[2] = {{source, POLLIN, 0}, {output_->fd(), POLLOUT, 0}};
    if (::poll(ready, 2, -1) < 0 && errno != EINTR) {
      finishOwed();  // without poll the run goes out first, then the reader waits as ever
      return reader_.next();
    }
    writable = ready[1].revents != 0;
    readable = ready[0].revents != 0;
  }
}

}  // namespace toolprime
