#pragma once

#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "support/error.h"
#include "support/unique_fd.h"

namespace support {

/// A way to read or write a stream's descriptor without ever waiting, for a program that has
/// other work while the stream has nothing to read or no room. The descriptor's own flags are
/// left alone, since its open file description may be shared with other processes: a pipe is
/// reached through an open of its own (/proc/self/fd), made non-blocking; a socket is written
/// with MSG_DONTWAIT; a descriptor that is non-blocking already is used as it is. Files and
/// terminals have no such way, nor has a socket for reading.
class NonBlockingEnd {
 public:
  /// For writing. Fails where the descriptor has no such way, or where its pipe cannot be
  /// opened again. With `standardStream`, a reader that has gone ends the process as
  /// writeStandardStream does, here and at every later write.
  static Result<NonBlockingEnd> forWriting(int fd, bool standardStream);
  /// For reading, through fd() with read(); fails as forWriting does.
  static Result<NonBlockingEnd> forReading(int fd);

  /// The descriptor to read through, and to wait on (POLLIN or POLLOUT).
  int fd() const { return fd_; }

  /// One write of what goes now of `buffers`, at most `maxBytes` of them (no more, so that a
  /// caller with other work gets back to it soon); returns the spans still owed, consumed in
  /// place as writeAll does: empty when everything went out, all of them when the destination is
  /// full. Fails with "write: <reason>".
  Result<std::span<iovec>> writeSome(std::span<iovec> buffers,
                                     std::size_t maxBytes = SIZE_MAX) const;

 private:
  /// forWriting or forReading.
  static Result<NonBlockingEnd> make(int fd, bool writing, bool standardStream);
  NonBlockingEnd(int fd, UniqueFd own, bool socket, bool standardStream)
      : fd_(fd), own_(std::move(own)), socket_(socket), standardStream_(standardStream) {}

  int fd_;
  UniqueFd own_;  // the pipe's own open, where there is one; fd_ is then its descriptor
  bool socket_;
  bool standardStream_;
};

/// Writes `data` to the program's own standard output or standard error only as far as that
/// needs no waiting (see NonBlockingEnd; a terminal is written only when it has room, and a
/// pipe that cannot be opened again only with a text of at most PIPE_BUF bytes and a free
/// page). For a text of at most PIPE_BUF bytes a pipe takes all of it or nothing. True when all
/// of it went out; a reader that has gone ends the process as writeStandardStream does.
bool writeStandardStreamWithoutWaiting(int fd, std::string_view data);

}  // namespace support
