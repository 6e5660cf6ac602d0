#include "support/nonblocking_end.h"

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "support/errno_text.h"
#include "support/wait_ready.h"
#include "support/write_all.h"

namespace support {

namespace {

/// A stream's way without waiting: `own` is the pipe's new open, or empty where the stream's
/// descriptor itself serves.
struct Way {
  UniqueFd own;
  bool socket = false;
};

Result<Way> findWay(int fd, bool writing, bool standardStream) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return failure(systemError("fstat", errno));
  if (S_ISSOCK(info.st_mode) && writing) return Way{UniqueFd(), true};
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK) != 0) return Way{UniqueFd(), S_ISSOCK(info.st_mode)};
  if (!S_ISFIFO(info.st_mode)) return failure("no way without waiting");
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  // Flags the compiler sees whole keep the checked variant of open out of the program.
  UniqueFd own(writing ? ::open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC)
                       : ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!own) {
    if (errno == ENXIO && standardStream) dieOfBrokenPipe();  // nobody reads the pipe any more
    return failure(systemError("open", errno));
  }
  return Way{std::move(own), false};
}

}  // namespace

Result<NonBlockingEnd> NonBlockingEnd::forWriting(int fd, bool standardStream) {
  return make(fd, true, standardStream);
}

Result<NonBlockingEnd> NonBlockingEnd::forReading(int fd) {
  return make(fd, false, false);
}

Result<NonBlockingEnd> NonBlockingEnd::make(int fd, bool writing, bool standardStream) {
  Result<Way> way = findWay(fd, writing, standardStream);
  if (!way) return std::unexpected(way.error());
  const int used = way->own.valid() ? way->own.get() : fd;
  return NonBlockingEnd(used, std::move(way->own), way->socket, standardStream);
}

Result<std::span<iovec>> NonBlockingEnd::writeSome(std::span<iovec> buffers,
                                                   std::size_t maxBytes) const {
  buffers = consumeWritten(buffers, 0);
  if (buffers.empty()) return buffers;
  // The spans that hold the first maxBytes, the last one cut short for the call.
  std::size_t count = 0;
  std::size_t bytes = 0;
  while (count < buffers.size() && count < IOV_MAX && bytes < maxBytes)
    bytes += buffers[count++].iov_len;
  iovec& last = buffers[count - 1];
  const std::size_t lastLength = last.iov_len;
  if (bytes > maxBytes) last.iov_len -= bytes - maxBytes;
  ssize_t written = 0;
  for (;;) {
    if (socket_) {
      msghdr message{};
      message.msg_iov = buffers.data();
      message.msg_iovlen = count;
      // The kernel's call itself: the C library's wrapper would be one more function for the
      // dynamic loader to bind at every start.
      written = ::syscall(SYS_sendmsg, fd_, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    } else {
      written = ::writev(fd_, buffers.data(), static_cast<int>(count));
    }
    if (written >= 0 || errno != EINTR) break;
  }
  const int error = errno;
  last.iov_len = lastLength;
  if (written >= 0) return consumeWritten(buffers, static_cast<std::size_t>(written));
  if (error == EAGAIN || error == EWOULDBLOCK) return buffers;
  if (error == EPIPE && standardStream_) dieOfBrokenPipe();
  return failure(systemError("write", error));
}

bool writeStandardStreamWithoutWaiting(int fd, std::string_view data) {
  iovec buffer{const_cast<char*>(data.data()), data.size()};
  if (Result<NonBlockingEnd> output = NonBlockingEnd::forWriting(fd, true)) {
    std::span<iovec> owed(&buffer, 1);
    while (!owed.empty()) {
      const std::size_t left = owed.front().iov_len;
      Result<std::span<iovec>> next = output->writeSome(owed);
      if (!next) return false;
      if (!next->empty() && next->front().iov_len == left) return false;  // the pipe is full
      owed = *next;
    }
    return true;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0) return false;
  // A pipe that cannot be opened again (no /proc) takes a short text without waiting where it
  // has a free page. A file takes what it is given; a terminal held by flow control does not.
  if (S_ISFIFO(info.st_mode) && data.size() > PIPE_BUF) return false;
  if (!S_ISREG(info.st_mode) && waitUntilReady(fd, POLLOUT, 0) != 0) return false;
  return writeStandardStream(fd, data).has_value();
}

}  // namespace support
