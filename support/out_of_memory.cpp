/*
 * Builds the error for a failed allocation from the fixed code ENOMEM, so errno is not consulted.
 */
#include "support/out_of_memory.h"

#include <cerrno>

#include "support/errno_text.h"

namespace support {

Error outOfMemory() {
  return Error(errnoText(ENOMEM));
}

}  // namespace support
