#include "toolprime/relay/line_sender.h"

#include <utility>

#include "support/write_all.h"

namespace toolprime {

LineSender::~LineSender() {
  if (!thread_) return;
  waitWritten();
  state_.store(kQuit, std::memory_order_release);
  state_.notify_one();
  thread_->join();
}

void LineSender::flush() {
  OutgoingLines& lines = *gathering_;
  if (lines.empty()) return;
  waitWritten();
  const bool longLine = std::exchange(longLine_, false);
  if (!longLine || !threadReady()) {
    write(lines);
    return;
  }
  reader_.hold(lines.first());
  toWrite_ = &lines;
  state_.store(kHanded, std::memory_order_release);
  state_.notify_one();
  handed_ = true;
  gathering_ = gathering_ == lines_.data() ? &lines_[1] : lines_.data();
}

void LineSender::write(OutgoingLines& lines) const {
  const std::span<iovec> spans = lines.spans();
  (void)(standardStream_ ? support::writeStandardStream(fd_, spans)
                         : support::writeAll(fd_, spans));
  lines.clear();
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
  if (handed_) {
    while (state_.load(std::memory_order_acquire) == kHanded)
      state_.wait(kHanded, std::memory_order_acquire);
    handed_ = false;
  }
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

}  // namespace toolprime
