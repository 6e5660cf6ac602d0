#pragma once

#include "bench/bench_settings.h"

namespace bench {

/// Peak resident memory of toolprime around cat, against socat, while relaying 1 KiB lines and
/// while relaying one line of the longest length; and what stays resident once the long line
/// has passed.
void runMemoryBench(const BenchSettings& settings);

}  // namespace bench
