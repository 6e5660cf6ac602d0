#pragma once

#include <string_view>

#include "support/logger.h"
#include "toolprime/config.h"

namespace toolprime {

// The interception step, which the relay runs on each client line while armed before the line
// goes to the child, in two halves: the relay decodes each line with isInterceptedCall, and on
// the first tool call runs handleToolCall and disarms. The line is forwarded afterwards whatever
// happens here. Apart, the halves let lines gathered before the tool call reach the child before
// the init request starts.

/// Whether the line is the tool call that the init request waits for. Decodes the line once.
bool isInterceptedCall(std::string_view line);

/// What follows the tool call: logs the interception, performs the init request through
/// doInit, and logs its failure, if any, through the relay logger.
void handleToolCall(const config& settings, const support::Logger& relayLogger);

}  // namespace toolprime
