#include "bench/program_output.h"

#include <unistd.h>

#include <cerrno>

#include "bench/wait_readable.h"
#include "support/errno_text.h"

namespace bench {

support::Result<std::string> readToEnd(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    if (!waitReadable(fd, kStallLimit)) return support::failure("the program stalled");
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return support::failure(support::systemError("reading", errno));
    if (n == 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace bench
