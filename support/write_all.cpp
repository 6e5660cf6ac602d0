#include "support/write_all.h"

#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "support/errno_text.h"
#include "support/wait_ready.h"

namespace support {

namespace {

/// Drops the first `written` bytes from the front of `buffers`, as one write took them; returns
/// the spans still owed, the first one moved on past what went.
std::span<iovec> consumeWritten(std::span<iovec> buffers, size_t written) {
  // With spans of 3 and 5 bytes and 4 written, the first is dropped, 1 byte remains to account
  // for, and the second moves on by 1 with 4 left. The >= also drops empty spans.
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

/// The call that failed and its errno; no call when every byte went out.
struct WriteFailure {
  const char* call = nullptr;
  int error = 0;

  explicit operator bool() const { return call != nullptr; }
};

/// One write of the first spans: writev, or for a socket send with MSG_NOSIGNAL, one span a call.
ssize_t writeSpans(int fd, std::span<iovec> buffers, WriteOptions options) {
  if (!options.socketWithoutSigpipe) {
    return ::writev(fd, buffers.data(),
                    static_cast<int>(std::min<size_t>(buffers.size(), IOV_MAX)));
  }
  return ::send(fd, buffers.front().iov_base, buffers.front().iov_len, MSG_NOSIGNAL);
}

/// Writes until every span is gone, waiting for room where the descriptor is non-blocking and
/// full.
WriteFailure writeEverything(int fd, std::span<iovec> buffers, WriteOptions options) {
  buffers = consumeWritten(buffers, 0);
  while (!buffers.empty()) {
    const ssize_t written = writeSpans(fd, buffers, options);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        if (const int error = waitUntilReady(fd, POLLOUT)) return {"poll", error};
        continue;
      }
      return {"write", errno};
    }
    buffers = consumeWritten(buffers, static_cast<size_t>(written));
  }
  return {};
}

}  // namespace

Result<> writeAll(int fd, std::span<iovec> buffers, WriteOptions options) {
  if (const WriteFailure failed = writeEverything(fd, buffers, options))
    return failure(systemError(failed.call, failed.error));
  return {};
}

Result<> writeAll(int fd, std::string_view data, WriteOptions options) {
  iovec buffer{const_cast<char*>(data.data()), data.size()};
  return writeAll(fd, std::span(&buffer, 1), options);
}

Result<> writeStandardStream(int fd, std::span<iovec> buffers) {
  const WriteFailure failed = writeEverything(fd, buffers, {});
  if (failed.error == EPIPE) dieOfBrokenPipe();
  if (failed) return failure(systemError(failed.call, failed.error));
  return {};
}

Result<> writeStandardStream(int fd, std::string_view data) {
  iovec buffer{const_cast<char*>(data.data()), data.size()};
  return writeStandardStream(fd, std::span(&buffer, 1));
}

// The default action must be back before the signal is let through, and the signal unblocked
// before it is raised: an ignored one would be dropped, a blocked one left pending.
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
