#pragma once

#include "support/error.h"
#include "support/logger.h"
#include "toolprime/config.h"

namespace toolprime {

/// Performs the init request that `cfg` describes: sends it (following redirects), reads
/// the answer, and logs the init line "[toolprime] init METHOD URL -> STATUS (ELAPSED): BODY"
/// through the process-wide logger. Fails with "creating init request: ..." when the method or
/// URL is malformed, "init request failed (ELAPSED): ..." when no answer arrives, and "init
/// request returned STATUS: BODY" for a status of 400 or more.
support::Result<> doInit(const config& cfg);

/// The interception step that the entry point hands to the relay, which runs it once, at the
/// client's first tool call, before that line goes to the child (the line is forwarded
/// afterwards whatever happens here): logs the interception, performs the init request through
/// doInit, and logs its failure, if any, through the relay logger.
void handleToolCall(const config& cfg, const support::Logger& relayLogger);

/// The step after it, once the tool call has gone on to the child: the HTTP library's
/// connections close, and the library and the memory it took are given back (see
/// HttpClient::releaseShared).
void releaseAfterToolCall();

}  // namespace toolprime
