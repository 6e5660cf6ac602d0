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

/// Drops the first `written` bytes from the front of `buffers`, as one write took them; returns
/// the spans still owed, the first one moved on past what went.
std::span<iovec> consumeWritten(std::span<iovec> buffers, size_t written);

/// Ends the process as killed by SIGPIPE, whatever its disposition and mask were.
[[noreturn]] void dieOfBrokenPipe();

}  // namespace support
