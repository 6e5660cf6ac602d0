#pragma once

#include "bench/bench_settings.h"

namespace bench {

/// Peak resident memory of toolprime around cat, against socat, while relaying 1 KiB lines and
/// while relaying one line of the longest length; what stays resident once the long line has
/// passed; and its private (USS) and proportional (PSS) memory beside its RSS before and after
/// the first tool call and with the long line.
void runMemoryBench(const BenchSettings& settings);

}  // namespace bench
