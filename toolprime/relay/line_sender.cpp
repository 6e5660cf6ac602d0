#include "toolprime/relay/line_sender.h"

#include "support/write_all.h"

namespace toolprime {

void LineSender::flush() {
  if (lines_.empty()) return;
  const std::span<iovec> spans = lines_.spans();
  (void)(standardStream_ ? support::writeStandardStream(fd_, spans)
                         : support::writeAll(fd_, spans));
  lines_.clear();
}

}  // namespace toolprime
