#pragma once

#include <sys/types.h>

namespace bench {

/// Waits until the release after the tool call, which the wrapper runs once the call has gone on
/// to the child, is over: libcurl is no longer mapped and the resident size has stayed the same
/// for 20 ms. False after 10 s.
bool releaseEnded(pid_t pid);

}  // namespace bench
