#include "support/wait_ready.h"

#include <poll.h>
#include <time.h>

#include <cerrno>
#include <cstdint>

namespace support {
namespace {

/// The monotonic clock through clock_gettime, which the programs import anyway: std::chrono's
/// steady_clock would bind one more library function at every start of the wrapper.
std::int64_t monotonicMilliseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

}  // namespace

int waitUntilReady(int fd, short events, int milliseconds) {
  pollfd watch{fd, events, 0};
  // A timed wait that a signal interrupts goes on only for what is left of its time, so that
  // signals coming faster than the limit cannot stretch it. The clock is read only for those.
  const std::int64_t deadline = milliseconds > 0 ? monotonicMilliseconds() + milliseconds : 0;
  int waitFor = milliseconds;
  for (;;) {
    const int ready = ::poll(&watch, 1, waitFor);
    if (ready > 0) return 0;
    if (ready == 0) return ETIMEDOUT;
    if (errno != EINTR && errno != EAGAIN) return errno;
    if (milliseconds > 0) {
      const std::int64_t left = deadline - monotonicMilliseconds();
      if (left <= 0) return ETIMEDOUT;
      waitFor = static_cast<int>(left);
    }
  }
}

}  // namespace support
