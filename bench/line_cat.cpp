// Copies standard input to standard output a whole line at a time: each read's bytes up to
// its last line feed go out at once with one write, and the start of a line that has not ended
// waits for the reads that end it. It is the least that any relay of whole lines has to do, so
// the bench can tell what that rule costs against `cat`, which passes bytes on as they come,
// from what toolprime adds to it. A last line without a line feed goes out at the end; a read
// or write that fails ends it with status 1.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "support/write_all.h"

namespace {

/// The first buffer, the size of toolprime's; it doubles for a line that does not fit.
constexpr std::size_t kFirstBytes = std::size_t{1} << 20;

}  // namespace

int main() {
  std::vector<char> buffer(kFirstBytes);
  std::size_t pending = 0;  // the start of a line that has not ended, at the front
  for (;;) {
    if (pending == buffer.size()) buffer.resize(buffer.size() * 2);
    const ssize_t got = ::read(0, buffer.data() + pending, buffer.size() - pending);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return 1;
    if (got == 0) break;
    const std::size_t filled = pending + static_cast<std::size_t>(got);
    const void* const lastFeed =
        ::memrchr(buffer.data() + pending, '\n', static_cast<std::size_t>(got));
    if (lastFeed == nullptr) {
      pending = filled;
      continue;
    }
    const auto whole =
        static_cast<std::size_t>(static_cast<const char*>(lastFeed) - buffer.data()) + 1;
    if (!support::writeAll(1, std::string_view(buffer.data(), whole))) return 1;
    std::memmove(buffer.data(), buffer.data() + whole, filled - whole);
    pending = filled - whole;
  }
  return pending == 0 || support::writeAll(1, std::string_view(buffer.data(), pending)) ? 0 : 1;
}
