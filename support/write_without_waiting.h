#pragma once

#include <string_view>

namespace support {

/// Writes a short text (a log line: at most PIPE_BUF bytes) to the program's own standard
/// output or standard error only as far as that needs no waiting, for a program that must end
/// now whether or not anybody reads the stream. The descriptor's flags are left alone, since
/// its open file description may be shared with other processes: a pipe is written through an
/// open of its own, made non-blocking, where /proc has it; a socket with MSG_DONTWAIT. A pipe
/// takes all of the text or none of it. True when all of it went out; a reader that has gone
/// ends the process as writeStandardStream does.
bool writeStandardStreamWithoutWaiting(int fd, std::string_view data);

}  // namespace support
