#pragma once

#include "bench/bench_settings.h"

namespace bench {

/// Round trips of one line through toolprime around cat, against cat driven directly and
/// against socat: median and 99th percentile.
void runLatencyBench(const BenchSettings& settings);

}  // namespace bench
