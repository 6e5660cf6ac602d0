// Drives the benchmark suite's whole-process figures and prints them as rows of one Markdown
// table. Usage: relay_bench PART...  where PART is head (the table's head), throughput, latency,
// startup, memory, armed or init. Sizes and counts come from the BENCH_* variables (see
// bench/run.sh).
#include <signal.h>

#include <cstdio>
#include <string_view>

#include "bench/bench_settings.h"
#include "bench/results_table.h"
#include "bench/throughput_bench.h"

namespace {

bool runPart(std::string_view part, const bench::BenchSettings& settings) {
  if (part == "head") {
    bench::printTableHead();
  } else if (part == "throughput") {
    bench::runThroughputBench(settings);
  } else {
    std::fprintf(stderr, "relay_bench: unknown part %.*s\n", static_cast<int>(part.size()),
                 part.data());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: relay_bench PART... (head throughput latency startup memory armed init)\n",
               stderr);
    return 2;
  }
  // A program that stops reading fails the run it is in; it must not end the driver.
  ::signal(SIGPIPE, SIG_IGN);
  const bench::BenchSettings settings = bench::settingsFromEnvironment();
  for (int i = 1; i < argc; ++i) {
    if (!runPart(argv[i], settings)) return 2;
  }
  return 0;
}
