/*
 * Sends a list of memory spans to a descriptor until nothing is owed. Both public writers share
 * one loop, which calls writev and shrinks the list by what each call took. They part only over
 * EPIPE: an ordinary descriptor reports it as a failure, a standard stream ends the process. A
 * partial write alters the caller's iovec entries, so a list is not to be used again afterwards.
 */
#include "support/write_all.h"

#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "support/errno_text.h"
#include "support/wait_ready.h"

namespace support {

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

namespace {

// Writes until every span is gone, waiting for room where the descriptor is non-blocking and
// full; returns 0, or the errno of the write that failed.
int writeEverything(int fd, std::span<iovec> buffers) {
  // Drops leading empty spans, so that a list with nothing to send ends without a writev.
  buffers = consumeWritten(buffers, 0);
  while (!buffers.empty()) {
    // writev refuses more than IOV_MAX spans in one call; the rest go out in later rounds.
    const int count = static_cast<int>(std::min<size_t>(buffers.size(), IOV_MAX));
    const ssize_t written = ::writev(fd, buffers.data(), count);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // A hang-up also ends this wait with 0; the next writev then reports the reason.
        if (const int error = waitUntilReady(fd, POLLOUT)) return error;
        continue;
      }
      return errno;
    }
    buffers = consumeWritten(buffers, static_cast<size_t>(written));
  }
  return 0;
}

}  // namespace

Result<> writeAll(int fd, std::span<iovec> buffers) {
  if (const int error = writeEverything(fd, buffers)) return failure(systemError("write", error));
  return {};
}

Result<> writeAll(int fd, std::string_view data) {
  // iov_base has no const form, but writev only reads through it.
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
