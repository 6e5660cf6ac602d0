#pragma once

#include <signal.h>

#include "support/error.h"

namespace toolprime {

/// From now on SIGTERM and SIGINT no longer end the process by their default action: a thread
/// waits for the first of them, logs "[toolprime] received signal: terminated, exiting" (or
/// "interrupt") and ends the process at once with status 0, leaving the child alone. Both are
/// blocked in every thread, and in those started later; returns the signal mask as it was
/// before, which the child is to start with.
support::Result<sigset_t> startSignalWatcher();

/// Called by the main thread once, as the wrapper is about to end by itself. A signal that has
/// arrived by then still ends the process as the watcher would have, even when the watcher has
/// not yet run to take it; one that arrives later no longer counts. Returns only when no
/// signal came first.
void settleSignalsBeforeEnding();

}  // namespace toolprime
