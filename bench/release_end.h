#pragma once

#include <sys/types.h>

namespace bench {

/// Waits until the release after the tool call, which a thread of the wrapper's runs beside the
/// relay, is over: libcurl is no longer mapped and the resident size has stayed the same for
/// 20 ms (the pages given back after the unload go within well under a millisecond). False after
/// 10 s.
bool releaseEnded(pid_t pid);

}  // namespace bench
