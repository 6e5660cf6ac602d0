#pragma once

#include <chrono>
#include <string>

#include "support/error.h"

namespace bench {

/// Everything a program writes to `fd` until it closes it; a failure when it has not closed it
/// within `limit` or the read fails.
support::Result<std::string> readToEnd(int fd, std::chrono::milliseconds limit);

}  // namespace bench
