#include "bench/memory_bench.h"

#include <string>
#include <vector>

#include "bench/process_memory.h"
#include "bench/results_table.h"
#include "bench/stream_run.h"

namespace bench {
namespace {

/// The longest line the relay carries: 10 MiB less one byte, then its line feed.
constexpr std::size_t kLongestLine = 10u << 20;
constexpr std::size_t kShortLine = 1024;
constexpr std::size_t kTwoBuffersMiB = 2;

/// Relays `stream` through `command` and reads `field` of the relay's memory once everything
/// has come back, while its input is still open. The relay's own figure: the peak that the
/// system reports at exit would include the child it waited for, and, for a program started
/// by vfork, the memory of the driver that started it.
void measure(Series& series, const Command& command, const ByteStream& stream,
             std::string_view field, const BenchSettings& settings) {
  StreamRunOptions options;
  options.errorFd = settings.childErrorFd;
  options.holdInputUntilOutput = true;
  double mebibytes = 0;
  options.onOutputComplete = [&](const Pipeline& pipeline) {
    mebibytes = memoryMiB(pipeline.pid(0), field);
  };
  const StreamOutcome outcome = runStream({command}, stream, stream, options);
  if (!outcome.problem.empty() || mebibytes == 0) {
    series.fail(outcome.problem.empty() ? "cannot read /proc" : outcome.problem);
    return;
  }
  series.add(mebibytes);
}

}  // namespace

void runMemoryBench(const BenchSettings& settings) {
  const ByteStream shortLines =
      ByteStream::lines(LineKind::plain, kShortLine, settings.streamBytes);
  const ByteStream longLine = ByteStream::lines(LineKind::plain, kLongestLine, kLongestLine);
  // The long line first, then enough short lines for the readers to have read again.
  std::string longLead(longLine.pieceAt(0, kLongestLine));
  const ByteStream longThenShort =
      ByteStream::lines(LineKind::plain, kShortLine, kLongestLine + (8u << 20), longLead);
  const ByteStream shortOnly = ByteStream::lines(LineKind::plain, kShortLine, 8u << 20);

  const Command toolprime = wrapped(settings, {"cat"});
  const Command socat = socatAround({"cat"});
  Series shortPeak[2], longPeak[2], settledAfterLong, settledShortOnly;
  progress("memory: " + std::to_string(settings.rounds) + " rounds");
  for (int round = 0; round < settings.rounds; ++round) {
    measure(shortPeak[0], toolprime, shortLines, "VmHWM:", settings);
    measure(shortPeak[1], socat, shortLines, "VmHWM:", settings);
    measure(longPeak[1], socat, longLine, "VmHWM:", settings);
    measure(longPeak[0], toolprime, longLine, "VmHWM:", settings);
    measure(settledShortOnly, toolprime, shortOnly, "VmRSS:", settings);
    measure(settledAfterLong, toolprime, longThenShort, "VmRSS:", settings);
  }
  printRow("peak RSS relaying 1 KiB lines", "MiB", measured(shortPeak[0]), "socat - EXEC:cat",
           measured(shortPeak[1]), atMostAnchorPlus(kTwoBuffersMiB, "≤ socat + 2 MiB"));
  printRow("peak RSS relaying one line of 10,485,759 bytes", "MiB", measured(longPeak[0]),
           "socat - EXEC:cat", measured(longPeak[1]), noTarget());
  printRow("RSS while idle after the long line and 8 MiB of 1 KiB lines", "MiB",
           measured(settledAfterLong), "toolprime after 8 MiB of 1 KiB lines only",
           measured(settledShortOnly), atMostAnchorPlus(1, "≤ anchor + 1 MiB"));
}

}  // namespace bench
