#pragma once

#include <span>
#include <string_view>

#include "support/error.h"
#include "toolprime/config.h"

namespace toolprime {

/// Printed after every rejected command line.
inline constexpr std::string_view usageLine =
    "Usage: toolprime --init-method METHOD --init-url URL [--init-header 'Key: Value'] "
    "[--init-request-body BODY] -- COMMAND [ARGS...]";

/// Reads the argument words (without the program's own name) into a config. Options are
/// recognised only where an option is expected, compared byte for byte; the word after an
/// option is its value whatever it looks like; everything after "--" is the child's command.
/// Reads nothing else and writes nothing.
support::Result<config> parseArgs(std::span<const std::string_view> words);

}  // namespace toolprime
