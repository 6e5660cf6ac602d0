#include "support/wait_ready.h"

#include <poll.h>

#include <cerrno>

namespace support {

int waitUntilReady(int fd, short events, int milliseconds) {
  pollfd watch{fd, events, 0};
  for (;;) {
    const int ready = ::poll(&watch, 1, milliseconds);
    if (ready > 0) return 0;
    if (ready == 0) return ETIMEDOUT;
    if (ready < 0 && errno != EINTR && errno != EAGAIN) return errno;
  }
}

}  // namespace support
