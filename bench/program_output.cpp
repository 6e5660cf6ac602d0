/*
 * Collects a descriptor's bytes until end of file, under one deadline for the whole output.
 */
#include "bench/program_output.h"

#include <unistd.h>

#include <cerrno>

#include "bench/wait_readable.h"
#include "support/errno_text.h"

namespace bench {

support::Result<std::string> readToEnd(int fd, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string text;
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // The time left is worked out anew on each pass, so a program that keeps writing cannot
    // stretch the limit. Less than a millisecond left truncates to 0 and counts as expired.
    if (left.count() <= 0 || !waitReadable(fd, left))
      return support::failure("the program did not finish in time");
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return support::failure(support::systemError("reading", errno));
    if (n == 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace bench
