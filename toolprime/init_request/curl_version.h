#pragma once

#include <string_view>

#include "support/error.h"

namespace toolprime {

/// Whether the libcurl of version `versionNumber` (libcurl's 0xXXYYZZ form) may serve the
/// client: the oldest release it accepts is the first with every function and option the client
/// uses. Fails with "libcurl TEXT is older than 7.85.0", `versionText` being the library's own
/// name for its version.
support::Result<> checkCurlVersion(unsigned int versionNumber, std::string_view versionText);

}  // namespace toolprime
