#include "support/wait_ready.h"

#include <poll.h>

#include <cerrno>
#include <chrono>

namespace support {

int waitUntilReady(int fd, short events, int milliseconds) {
  pollfd watch{fd, events, 0};
  // A timed wait that a signal interrupts goes on only for what is left of its time, so that
  // signals coming faster than the limit cannot stretch it. The clock is read only for those.
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  int waitFor = milliseconds;
  for (;;) {
    const int ready = ::poll(&watch, 1, waitFor);
    if (ready > 0) return 0;
    if (ready == 0) return ETIMEDOUT;
    if (errno != EINTR && errno != EAGAIN) return errno;
    if (milliseconds > 0) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return ETIMEDOUT;
      waitFor = static_cast<int>(left);
    }
  }
}

}  // namespace support
