#pragma once

#include <sys/uio.h>

#include <span>
#include <string_view>

#include "support/error.h"

namespace support {

/// Writes every byte of `buffers` to `fd`, picking up after partial writes and interrupted
/// calls, and waiting for room (poll) where `fd` is non-blocking and full. The spans are
/// consumed as they go out. Fails with "write: <reason>".
Result<> writeAll(int fd, std::span<iovec> buffers);
Result<> writeAll(int fd, std::string_view data);

/// The same for the program's own standard output or standard error. A reader that has gone
/// (EPIPE) ends the process at once as the default action of SIGPIPE does, even where the
/// program ignores SIGPIPE for its other pipes; every other failure is returned.
Result<> writeStandardStream(int fd, std::span<iovec> buffers);
Result<> writeStandardStream(int fd, std::string_view data);

/// Writes `data` to the program's own standard output or standard error only as far as that
/// needs no waiting: a pipe is written through a non-blocking open of its own (the
/// descriptor's flags, shared with other processes, are left alone), a socket with
/// MSG_DONTWAIT, a terminal only when it has room. For a text of at most PIPE_BUF bytes a pipe
/// takes all of it or nothing. True when all of it went out; a reader that has gone ends the
/// process as writeStandardStream does.
bool writeStandardStreamWithoutWaiting(int fd, std::string_view data);

/// Ends the process as killed by SIGPIPE, whatever its disposition and mask were.
[[noreturn]] void dieOfBrokenPipe();

}  // namespace support
