#pragma once

#include <new>
#include <utility>

#include "support/error.h"

namespace support {

/// "cannot allocate memory": the failure of a step that could not get the memory it needed,
/// worded as the system words ENOMEM.
Error outOfMemory();

/// Runs `allocate`, a step that may need memory, and tells whether it got it. The step's
/// allocation failure ends here as false: it never travels further up.
template <class Allocate>
bool gotMemory(Allocate&& allocate) noexcept {
  try {
    std::forward<Allocate>(allocate)();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace support
