/*
 * Sends a line through a pipeline and compares what comes back with it byte for byte.
 */
#include "bench/round_trip.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "bench/wait_readable.h"

namespace bench {

bool roundTrip(Pipeline& pipeline, std::string_view line, std::vector<char>& echo) {
  return sendLine(pipeline, line) && awaitEcho(pipeline, line, echo);
}

bool sendLine(Pipeline& pipeline, std::string_view line) {
  // A partial write counts as failure; nothing sends the rest.
  return ::write(pipeline.input(), line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

bool awaitEcho(Pipeline& pipeline, std::string_view line, std::vector<char>& echo) {
  if (echo.size() < line.size()) echo.resize(line.size());
  std::size_t got = 0;
  while (got < line.size()) {
    // The limit applies to each wait, so it bounds a stall rather than the whole echo.
    if (!waitReadable(pipeline.output(), kStallLimit)) return false;
    // Asking only for the missing bytes leaves anything after the echo in the pipe.
    const ssize_t n = ::read(pipeline.output(), echo.data() + got, line.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return std::memcmp(echo.data(), line.data(), line.size()) == 0;
}

}  // namespace bench
