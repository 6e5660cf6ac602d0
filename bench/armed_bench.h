#pragma once

#include "bench/bench_settings.h"

namespace bench {

/// Throughput of 1 KiB JSON-RPC client lines while the relay is armed (each line decoded on
/// its way to the child) against the same lines once a tool call has disarmed it.
void runArmedBench(const BenchSettings& settings);

}  // namespace bench
