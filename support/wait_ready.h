#pragma once

namespace support {

/// Waits, by default without a time limit, until `fd` is ready for `events` (POLLIN or POLLOUT), or
/// has an error or hang-up to report, so that the next read or write makes progress or fails. This
/// is how a descriptor left non-blocking by someone else is read and written: the flag stays as it
/// is, since its open file description may be shared with other processes. Returns 0, or the errno
/// of a poll that failed (other than by an interruption). Given `milliseconds` (0 or more), it
/// waits at most that long, however often signals interrupt it, and returns ETIMEDOUT when the
/// time passes first; 0 only asks whether the descriptor is ready now.
int waitUntilReady(int fd, short events, int milliseconds = -1);

}  // namespace support
