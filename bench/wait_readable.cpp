/*
 * Polls one descriptor against a fixed deadline, starting over when a signal interrupts the wait.
 */
#include "bench/wait_readable.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace bench {

bool waitReadable(int fd, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd watched{fd, POLLIN, 0};
    // A negative timeout would make poll wait for ever, so an overrun deadline becomes 0.
    const int ready = ::poll(&watched, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return true;  // let the read report it
  }
}

}  // namespace bench
