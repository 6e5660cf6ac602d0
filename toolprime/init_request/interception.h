#pragma once

#include "support/logger.h"
#include "toolprime/config.h"

namespace toolprime {

/// The interception step that the entry point hands to the relay, which runs it once, at the
/// client's first tool call, before that line goes to the child (the line is forwarded
/// afterwards whatever happens here): logs the interception, performs the init request through
/// doInit, and logs its failure, if any, through the relay logger.
void handleToolCall(const config& settings, const support::Logger& relayLogger);

}  // namespace toolprime
