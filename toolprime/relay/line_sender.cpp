#include "toolprime/relay/line_sender.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "support/write_all.h"

namespace toolprime {

void LineSender::flush() {
  if (lines_.empty()) return;
  if (std::exchange(longLine_, false)) {
    writeInPieces(lines_.spans());
  } else {
    (void)write(lines_.spans());
  }
  lines_.clear();
}

bool LineSender::write(std::span<iovec> spans) const {
  return standardStream_ ? support::writeStandardStream(fd_, spans).has_value()
                         : support::writeAll(fd_, spans).has_value();
}

void LineSender::writeInPieces(std::span<iovec> spans) {
  const char* const keep = lines_.first();
  while (!spans.empty()) {
    // The piece: whole spans while they fit, then the front of the next one.
    std::size_t count = 0;
    std::size_t bytes = 0;
    while (count < spans.size() && bytes + spans[count].iov_len <= kPieceBytes)
      bytes += spans[count++].iov_len;
    const bool cutting = count < spans.size();
    iovec rest{};
    if (cutting) {
      iovec& cut = spans[count++];
      const std::size_t front = kPieceBytes - bytes;
      rest = {static_cast<char*>(cut.iov_base) + front, cut.iov_len - front};
      cut.iov_len = front;
    }
    if (!write(spans.first(count))) return;
    spans = spans.subspan(count);
    if (cutting) {  // the cut span's place takes what is left of it
      spans = {spans.data() - 1, spans.size() + 1};
      spans.front() = rest;
    }
    if (spans.empty()) return;
    // The source was just now empty, and the process that fills it may be waiting for a
    // processor that this one holds: give it the chance once, then ask again. Through
    // syscall, for the reason LineReader::readIfReady gives.
    using Ready = support::LineReader::ReadyRead;
    if (reader_.readIfReady(keep) == Ready::nothingYet) {
      ::syscall(SYS_sched_yield);
      (void)reader_.readIfReady(keep);
    }
  }
}

}  // namespace toolprime
