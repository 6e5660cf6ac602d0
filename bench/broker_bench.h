#pragma once

#include "bench/bench_settings.h"

namespace bench {

/// Whole runs of the credential helper and of the broker probe against a local test broker,
/// against `git credential-cache get` asking git's own cache daemon. Binds the broker's fixed
/// abstract socket name, so bench/run.sh runs it in a network namespace of its own.
void runBrokerBench(const BenchSettings& settings);

}  // namespace bench
