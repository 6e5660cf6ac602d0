#pragma once

#include "bench/bench_settings.h"

namespace bench {

/// The relay where users meet it: an MCP client (a Node program on socketpairs, and a client on
/// pipes) awaiting each JSON-RPC answer before it sends the next request, back to back and
/// paced, and many such sessions at once; toolprime and no relay against the ideal relay. Prints
/// a table of its own, of ratios only.
void runUserBench(const BenchSettings& settings);

}  // namespace bench
