#include "support/spinning_read.h"

#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>

namespace support {

SpinningRead readWithoutSleeping(int fd, std::span<char> into, std::chrono::nanoseconds span) {
  iovec target{into.data(), into.size()};
  // The clock is asked only once the first try found nothing, so a stream that has bytes waiting
  // costs one call, as a plain read does.
  std::chrono::steady_clock::time_point until{};
  for (bool first = true;; first = false) {
    // Asked of the kernel directly: the C library's wrapper would be one more function for the
    // dynamic loader to bind at every start. The offset -1 (in its low and high halves) reads
    // from the current position, as read does.
    const auto got =
        static_cast<ssize_t>(::syscall(SYS_preadv2, fd, &target, 1, -1L, 0L, RWF_NOWAIT));
    if (got >= 0) return {SpinningRead::Found::bytes, static_cast<std::size_t>(got)};
    // The kernel says EOPNOTSUPP for a descriptor without the way, EINVAL where it does not
    // know the flag.
    if (errno == EOPNOTSUPP || errno == EINVAL) return {SpinningRead::Found::noWay, 0, errno};
    if (errno != EAGAIN && errno != EINTR) return {SpinningRead::Found::failed, 0, errno};
    const auto now = std::chrono::steady_clock::now();
    if (first) {
      until = now + span;
    } else if (now >= until) {
      return {SpinningRead::Found::nothing, 0};
    }
  }
}

}  // namespace support
