#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "support/error.h"

namespace toolprime {

/// The file to run for a program name. A name with a slash is that path. Any other name is
/// looked up in the directories of `searchPath` (the PATH value; nullopt when unset) in order,
/// an empty entry standing for the current directory: the first directory holding a
/// non-directory file of that name that we may execute gives the answer. A first match in a
/// relative directory is refused rather than run, and later directories are not tried, so a
/// program planted in the working directory can never be picked up by name. There is no
/// default search path.
support::Result<std::string> findProgram(std::string_view name,
                                         std::optional<std::string_view> searchPath);

}  // namespace toolprime
