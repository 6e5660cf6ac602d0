#include "toolprime/relay/line_sender.h"

#include <utility>

#include "support/write_all.h"

namespace toolprime {

LineSender::~LineSender() {
  if (!thread_) return;
  waitWritten();
  {
    const std::lock_guard lock(mutex_);
    quit_ = true;
    changed_.notify_all();
  }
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
  {
    const std::lock_guard lock(mutex_);
    toWrite_ = &lines;
    changed_.notify_all();
  }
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
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return toWrite_ == nullptr; });
    handed_ = false;
  }
  reader_.letGo();
}

void LineSender::writeHanded() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return toWrite_ != nullptr || quit_; });
    if (toWrite_ == nullptr) return;
    OutgoingLines* const lines = toWrite_;
    lock.unlock();
    write(*lines);
    lock.lock();
    toWrite_ = nullptr;
    changed_.notify_all();
  }
}

}  // namespace toolprime
