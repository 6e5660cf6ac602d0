#pragma once

#include <string>

#include "support/error.h"

namespace bench {

/// Everything a program writes to `fd` until it closes it; a failure when it stalls for longer
/// than kStallLimit or the read fails.
support::Result<std::string> readToEnd(int fd);

}  // namespace bench
