#include "support/write_without_waiting.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "support/unique_fd.h"
#include "support/wait_ready.h"
#include "support/write_all.h"

namespace support {
namespace {

/// True when all of `data` went into the non-blocking `fd`; a socket may take it in parts.
bool writeWithoutWaiting(int fd, std::string_view data, bool socket) {
  while (!data.empty()) {
    const ssize_t written = socket
                                ? ::send(fd, data.data(), data.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                                : ::write(fd, data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0 && errno == EPIPE) dieOfBrokenPipe();
    if (written <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

bool writeStandardStreamWithoutWaiting(int fd, std::string_view data) {
  if (data.size() > PIPE_BUF) return false;
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  if (S_ISSOCK(info.st_mode)) return writeWithoutWaiting(fd, data, true);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) return writeWithoutWaiting(fd, data, false);
  if (S_ISFIFO(info.st_mode)) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    const UniqueFd own(::open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (own) return writeWithoutWaiting(own.get(), data, false);
    if (errno == ENXIO) dieOfBrokenPipe();  // nobody reads the pipe any more
  }
  // A file takes what it is given; a terminal held by flow control, or a pipe that cannot be
  // opened again, only when it has room now.
  if (!S_ISREG(info.st_mode) && waitUntilReady(fd, POLLOUT, 0) != 0) return false;
  return writeStandardStream(fd, data).has_value();
}

}  // namespace support
