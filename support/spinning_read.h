#pragma once

#include <chrono>
#include <cstddef>
#include <span>

namespace support {

/// What readWithoutSleeping found.
struct SpinningRead {
  enum class Found {
    bytes,    // the read took `bytes` bytes; 0 is the end of the stream
    nothing,  // the stream brought nothing within the span
    noWay,    // the descriptor cannot be read without sleeping: a plain read must serve
    failed,   // the read failed, with `error`
  };
  Found found = Found::nothing;
  std::size_t bytes = 0;
  int error = 0;
};

/// One read into `into` (at least one byte of room) that never puts the caller to sleep:
/// while the stream has nothing yet it asks again, for at most `span`, and then gives up. A reader
/// that would otherwise sleep on an empty pipe can so take bytes that its source writes a few
/// microseconds later without being woken: on a virtual machine whose idle processors halt, a
/// wake-up costs far more than the span. The descriptor's own flags stay as they are (each try is
/// a preadv2 with RWF_NOWAIT), so a descriptor shared with other processes can be read this way.
SpinningRead readWithoutSleeping(int fd, std::span<char> into, std::chrono::nanoseconds span);

}  // namespace support
