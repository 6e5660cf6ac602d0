/*
 * Turns one pipe2 call into two owned descriptors, or into a failure worded from errno.
 */
#include "support/pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "support/errno_text.h"

namespace support {

Result<Pipe> makePipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return failure(errnoText(errno));
  // pipe2 puts the read end in fds[0] and the write end in fds[1], the order of Pipe's members.
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

}  // namespace support
