#pragma once

#include <sys/uio.h>

#include <span>
#include <string_view>

#include "support/error.h"

namespace support {

/// How writeAll hands its bytes to the descriptor.
struct WriteOptions {
  /// `fd` is a socket, written with MSG_NOSIGNAL: a peer that has gone is an ordinary failure
  /// ("write: broken pipe") and never raises SIGPIPE, whatever the process does with that signal.
  /// A descriptor that is not a socket fails ("write: socket operation on non-socket").
  bool socketWithoutSigpipe = false;
};

/// Writes every byte of `buffers` to `fd`, picking up after partial writes and interrupted
/// calls, and waiting for room (poll) where `fd` is non-blocking and full. The spans are
/// consumed as they go out. Fails with "write: <reason>", or "poll: <reason>" where the wait
/// for room fails.
Result<> writeAll(int fd, std::span<iovec> buffers, WriteOptions options = {});
Result<> writeAll(int fd, std::string_view data, WriteOptions options = {});

/// The same for the program's own standard output or standard error. A reader that has gone
/// (EPIPE) ends the process at once as the default action of SIGPIPE does, even where the
/// program ignores SIGPIPE for its other pipes; every other failure is returned.
Result<> writeStandardStream(int fd, std::span<iovec> buffers);
Result<> writeStandardStream(int fd, std::string_view data);

/// Ends the process as killed by SIGPIPE, whatever its disposition and mask were.
[[noreturn]] void dieOfBrokenPipe();

}  // namespace support
