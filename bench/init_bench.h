#pragma once

#include "bench/bench_settings.h"

namespace bench {

/// The first tool call's way through toolprime, which waits for the init request to a local
/// HTTP server: from writing the line to reading the child's echo of it, against the same line
/// once disarmed and against the curl tool's whole run for the same URL.
void runInitBench(const BenchSettings& settings);

}  // namespace bench
