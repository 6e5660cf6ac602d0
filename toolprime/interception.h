#pragma once

#include <string_view>

#include "support/logger.h"
#include "toolprime/config.h"

namespace toolprime {

/// The step the relay runs on each client line while armed, before the line goes to the child.
/// On the first tool call it performs the init request and logs its outcome. Returns true when
/// the relay is to disarm. The line is forwarded afterwards whatever happens here.
bool interceptLine(std::string_view line, const config& settings,
                   const support::Logger& relayLogger);

}  // namespace toolprime
