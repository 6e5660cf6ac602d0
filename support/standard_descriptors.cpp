#include "support/standard_descriptors.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace support {

void openStandardDescriptors() {
  // One call tells which of the three are closed: poll marks a closed descriptor POLLNVAL.
  std::array<pollfd, 3> standard = {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}};
  int ready;
  do {
    ready = ::poll(standard.data(), standard.size(), 0);
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return;  // none closed, or nothing can be told
  for (const pollfd& entry : standard) {
    if ((entry.revents & POLLNVAL) == 0) continue;
    // The lower ones are open by now, so the lowest free number is this one. Not close-on-exec:
    // these are the standard streams that children inherit.
    int opened;
    do {
      opened = ::open("/dev/null", O_RDWR);
    } while (opened < 0 && errno == EINTR);
    if (opened != entry.fd) ::_exit(1);
  }
}

}  // namespace support
