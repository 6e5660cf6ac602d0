#pragma once

#include "bench/bench_settings.h"

namespace bench {

/// Throughput of toolprime around a child, for each line size and each direction, against the
/// same data through the same pipe hops with cat alone, and against socat.
void runThroughputBench(const BenchSettings& settings);

}  // namespace bench
