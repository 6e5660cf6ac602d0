#pragma once

#include "bench/bench_settings.h"

namespace bench {

/// Whole runs of toolprime around true, against true alone and against socat: wall time, and
/// the instructions each executes under callgrind, which a busy machine does not disturb.
void runStartupBench(const BenchSettings& settings);

}  // namespace bench
