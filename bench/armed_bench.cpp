#include "bench/armed_bench.h"

#include <string>

#include "bench/results_table.h"
#include "bench/stream_run.h"

namespace bench {
namespace {

constexpr std::size_t kLineBytes = 1024;

/// The first line of the disarmed runs. The init URL of these runs is a closed port, so the
/// init request fails at once and costs next to nothing of the run's time.
const char* const kToolCall =
    R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"bench","arguments":{}}})"
    "\n";

void runOnce(Series& series, const BenchSettings& settings, const ByteStream& lines) {
  StreamRunOptions options;
  options.errorFd = settings.childErrorFd;
  const Command sink{settings.sink, lines.describe()};
  const StreamOutcome outcome =
      runStream({wrapped(settings, sink)}, lines, ByteStream::text("ok\n"), options);
  if (!outcome.problem.empty()) {
    series.fail(outcome.problem);
    return;
  }
  series.add(static_cast<double>(lines.size()) / outcome.seconds / 1e6);
}

}  // namespace

void runArmedBench(const BenchSettings& settings) {
  const ByteStream armedLines =
      ByteStream::lines(LineKind::jsonRpc, kLineBytes, settings.streamBytes);
  const ByteStream disarmedLines =
      ByteStream::lines(LineKind::jsonRpc, kLineBytes, settings.streamBytes, kToolCall);
  Series armed, disarmed;
  progress("armed relay: " + std::to_string(settings.rounds) + " rounds");
  for (int round = 0; round < settings.rounds; ++round) {
    if (round % 2 == 0) runOnce(armed, settings, armedLines);
    runOnce(disarmed, settings, disarmedLines);
    if (round % 2 == 1) runOnce(armed, settings, armedLines);
  }
  printRow("throughput client→child while armed, 1 KiB JSON-RPC lines", "MB/s", measured(armed),
           "the same lines after a tool call (disarmed)", measured(disarmed), ratioAtLeast(0.5));
}

}  // namespace bench
