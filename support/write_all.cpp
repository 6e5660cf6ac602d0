#include "support/write_all.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "support/errno_text.h"
#include "support/unique_fd.h"
#include "support/wait_ready.h"

namespace support {
namespace {

// Drops the first `written` bytes from the front of `buffers`; returns the spans still owed.
std::span<iovec> consume(std::span<iovec> buffers, size_t written) {
  while (!buffers.empty() && written >= buffers.front().iov_len) {
    written -= buffers.front().iov_len;
    buffers = buffers.subspan(1);
  }
  if (!buffers.empty()) {
    buffers.front().iov_base = static_cast<char*>(buffers.front().iov_base) + written;
    buffers.front().iov_len -= written;
  }
  return buffers;
}

// Writes until every span is gone, waiting for room where the descriptor is non-blocking and
// full; returns 0, or the errno of the write that failed.
int writeEverything(int fd, std::span<iovec> buffers) {
  buffers = consume(buffers, 0);
  while (!buffers.empty()) {
    const int count = static_cast<int>(std::min<size_t>(buffers.size(), IOV_MAX));
    const ssize_t written = ::writev(fd, buffers.data(), count);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (const int error = waitUntilReady(fd, POLLOUT)) return error;
        continue;
      }
      return errno;
    }
    buffers = consume(buffers, static_cast<size_t>(written));
  }
  return 0;
}

// One attempt at each remaining piece on a descriptor that never blocks; false once it would.
bool writeUnlessFull(int fd, std::string_view data, bool socket) {
  while (!data.empty()) {
    const ssize_t written = socket
                                ? ::send(fd, data.data(), data.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                                : ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EPIPE) dieOfBrokenPipe();
      return false;
    }
    data.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

// Room for at least one more page right now (or an error to report, which the write then finds).
bool roomNow(int fd) {
  return waitUntilReady(fd, POLLOUT, 0) == 0;
}

}  // namespace

Result<> writeAll(int fd, std::span<iovec> buffers) {
  if (const int error = writeEverything(fd, buffers)) return failure(systemError("write", error));
  return {};
}

Result<> writeAll(int fd, std::string_view data) {
  iovec buffer{const_cast<char*>(data.data()), data.size()};
  return writeAll(fd, std::span(&buffer, 1));
}

Result<> writeStandardStream(int fd, std::span<iovec> buffers) {
  const int error = writeEverything(fd, buffers);
  if (error == EPIPE) dieOfBrokenPipe();
  if (error) return failure(systemError("write", error));
  return {};
}

Result<> writeStandardStream(int fd, std::string_view data) {
  iovec buffer{const_cast<char*>(data.data()), data.size()};
  return writeStandardStream(fd, std::span(&buffer, 1));
}

bool writeStandardStreamWithoutWaiting(int fd, std::string_view data) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  if (S_ISSOCK(info.st_mode)) return writeUnlessFull(fd, data, true);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) return writeUnlessFull(fd, data, false);
  if (S_ISFIFO(info.st_mode)) {
    // A second, non-blocking open of the same pipe; the descriptor's own flags stay untouched.
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    UniqueFd own(::open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (own) return writeUnlessFull(own.get(), data, false);
    if (errno == ENXIO) dieOfBrokenPipe();  // nobody reads the pipe any more
    // Without /proc: a short text goes into a pipe with a free page without waiting.
    if (data.size() > PIPE_BUF || !roomNow(fd)) return false;
    return writeUnlessFull(fd, data, false);
  }
  // Files take what they are given; a terminal held by flow control does not.
  if (!S_ISREG(info.st_mode) && !roomNow(fd)) return false;
  return writeUnlessFull(fd, data, false);
}

void dieOfBrokenPipe() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &action, nullptr);
  sigset_t pipeOnly;
  sigemptyset(&pipeOnly);
  sigaddset(&pipeOnly, SIGPIPE);
  ::pthread_sigmask(SIG_UNBLOCK, &pipeOnly, nullptr);
  ::raise(SIGPIPE);
  ::_exit(128 + SIGPIPE);  // not reached: the default action has ended the process
}

}  // namespace support
