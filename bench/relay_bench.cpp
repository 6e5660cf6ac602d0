// Drives the benchmark suite's whole-process figures and prints them as rows of one Markdown
// table. Usage: relay_bench PART...  where PART is head (the table's head), user (a table of its
// own), throughput, latency, startup, memory, armed, init or broker. Sizes and counts come from the
// BENCH_* variables (see bench/run.sh).
#include <fcntl.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "bench/armed_bench.h"
#include "bench/bench_settings.h"
#include "bench/broker_bench.h"
#include "bench/init_bench.h"
#include "bench/latency_bench.h"
#include "bench/memory_bench.h"
#include "bench/results_table.h"
#include "bench/startup_bench.h"
#include "bench/throughput_bench.h"
#include "bench/user_bench.h"
#include "support/unique_fd.h"

namespace {

bool runPart(std::string_view part, const bench::BenchSettings& settings) {
  if (part == "head") {
    bench::printTableHead();
  } else if (part == "user") {
    bench::runUserBench(settings);
  } else if (part == "throughput") {
    bench::runThroughputBench(settings);
  } else if (part == "latency") {
    bench::runLatencyBench(settings);
  } else if (part == "startup") {
    bench::runStartupBench(settings);
  } else if (part == "memory") {
    bench::runMemoryBench(settings);
  } else if (part == "armed") {
    bench::runArmedBench(settings);
  } else if (part == "init") {
    bench::runInitBench(settings);
  } else if (part == "broker") {
    bench::runBrokerBench(settings);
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
    std::fputs(
        "usage: relay_bench PART... (head user throughput latency startup memory armed init "
        "broker)\n",
        stderr);
    return 2;
  }
  // A program that stops reading fails the run it is in; it must not end the driver.
  ::signal(SIGPIPE, SIG_IGN);
  bench::BenchSettings settings = bench::settingsFromEnvironment();
  // The programs' log lines would drown the progress; BENCH_CHILD_STDERR names a file for them.
  const char* childErrors = std::getenv("BENCH_CHILD_STDERR");
  const support::UniqueFd childErrorFile(
      ::open(childErrors != nullptr && *childErrors != '\0' ? childErrors : "/dev/null",
             O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  if (!childErrorFile) {
    std::perror("relay_bench: BENCH_CHILD_STDERR");
    return 2;
  }
  settings.childErrorFd = childErrorFile.get();
  for (int i = 1; i < argc; ++i) {
    if (!runPart(argv[i], settings)) return 2;
  }
  return 0;
}
