#pragma once

#include "support/error.h"
#include "support/unique_fd.h"

namespace support {

/// Both ends of a pipe, each close-on-exec from the moment it exists.
struct Pipe {
  UniqueFd readEnd;
  UniqueFd writeEnd;
};

/// Makes a pipe with O_CLOEXEC set atomically; fails with the system's reason ("too many
/// open files").
Result<Pipe> makePipe();

}  // namespace support
