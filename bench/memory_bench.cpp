#include "bench/memory_bench.h"

#include <string>
#include <vector>

#include "bench/answer_server.h"
#include "bench/process_memory.h"
#include "bench/release_end.h"
#include "bench/results_table.h"
#include "bench/round_trip.h"
#include "bench/stream_run.h"
#include "bench/tool_call_request.h"

namespace bench {
namespace {

/// The longest line the relay carries: 10 MiB less one byte, then its line feed.
constexpr std::size_t kLongestLine = 10u << 20;
constexpr double kLongestLineMiB = 10;
constexpr std::size_t kShortLine = 1024;
constexpr std::size_t kTwoBuffersMiB = 2;

/// RSS, USS and PSS of the same readings, one for each round.
struct SharesSeries {
  Series rss, uss, pss;
  void add(const MemoryShares& shares) {
    if (shares.rss == 0) return fail("cannot read /proc");
    rss.add(shares.rss);
    uss.add(shares.uss);
    pss.add(shares.pss);
  }
  void fail(const std::string& what) {
    for (Series* series : {&rss, &uss, &pss}) series->fail(what);
  }
};

/// Relays `stream` through `command` and reads `field` of the relay's memory, and its shares
/// when `shares` is given, once everything has come back, while its input is still open. The
/// relay's own figure: the peak that the system reports at exit would include the child it
/// waited for, and, for a program started by vfork, the memory of the driver that started it.
void measure(Series& series, const Command& command, const ByteStream& stream,
             std::string_view field, const BenchSettings& settings,
             SharesSeries* shares = nullptr) {
  StreamRunOptions options;
  options.errorFd = settings.childErrorFd;
  options.holdInputUntilOutput = true;
  double mebibytes = 0;
  MemoryShares sharesThen;
  options.onOutputComplete = [&](const Pipeline& pipeline) {
    mebibytes = memoryMiB(pipeline.pid(0), field);
    if (shares != nullptr) sharesThen = memoryShares(pipeline.pid(0));
  };
  const StreamOutcome outcome = runStream({command}, stream, stream, options);
  if (!outcome.problem.empty() || mebibytes == 0) {
    series.fail(outcome.problem.empty() ? "cannot read /proc" : outcome.problem);
    if (shares != nullptr) shares->fail(series.problem);
    return;
  }
  series.add(mebibytes);
  if (shares != nullptr) shares->add(sharesThen);
}

/// toolprime around cat, its init request answered by the local server: its memory just before
/// the first tool call and once the release after that call's init request is over.
void measureAroundToolCall(const BenchSettings& settings, const std::string& url,
                           SharesSeries& before, SharesSeries& after) {
  support::Result<Pipeline> started =
      Pipeline::start({wrapped(settings, {"cat"}, url)}, settings.childErrorFd);
  if (!started) return before.fail(started.error().message());
  Pipeline& pipeline = *started;
  std::vector<char> echo;
  // Not JSON, so the relay stays armed: its echo shows that the relay is up and running.
  if (!roundTrip(pipeline, "warm-up line\n", echo)) return before.fail("no echo of the warm-up");
  const MemoryShares first = memoryShares(pipeline.pid(0));
  if (!roundTrip(pipeline, toolCallRequest("first", kShortLine), echo))
    return after.fail("no echo of the tool call");
  if (!releaseEnded(pipeline.pid(0))) return after.fail("the release did not end");
  const MemoryShares then = memoryShares(pipeline.pid(0));
  pipeline.closeInput();
  if (!pipeline.wait().front().exitedWithZero()) return after.fail("toolprime did not exit with 0");
  before.add(first);
  after.add(then);
}

/// The USS and PSS rows of one moment, each beside the RSS of the same readings.
void printShares(const std::string& moment, const SharesSeries& shares,
                 const Target& ussTarget = noTarget()) {
  const std::string anchor = "RSS of the same readings";
  printRow("USS (private clean and dirty) " + moment, "MiB", measured(shares.uss), anchor,
           measured(shares.rss), ussTarget);
  printRow("PSS " + moment, "MiB", measured(shares.pss), anchor, measured(shares.rss), noTarget());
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
  SharesSeries beforeToolCall, afterToolCall, withLongLine;
  const support::Result<AnswerServer> server = AnswerServer::start(settings);
  progress("memory: " + std::to_string(settings.rounds) + " rounds");
  for (int round = 0; round < settings.rounds; ++round) {
    measure(shortPeak[0], toolprime, shortLines, "VmHWM:", settings);
    measure(shortPeak[1], socat, shortLines, "VmHWM:", settings);
    measure(longPeak[1], socat, longLine, "VmHWM:", settings);
    measure(longPeak[0], toolprime, longLine, "VmHWM:", settings, &withLongLine);
    if (server) {
      measureAroundToolCall(settings, server->url("/init"), beforeToolCall, afterToolCall);
    } else {
      beforeToolCall.fail(server.error().message());
    }
    measure(settledShortOnly, toolprime, shortOnly, "VmRSS:", settings);
    measure(settledAfterLong, toolprime, longThenShort, "VmRSS:", settings);
  }
  printRow("peak RSS relaying 1 KiB lines", "MiB", measured(shortPeak[0]), "socat - EXEC:cat",
           measured(shortPeak[1]), atMostAnchorPlus(kTwoBuffersMiB, "≤ socat + 2 MiB"));
  // The kernel keeps no peak of private memory; the resident peak is at least as high.
  printRow("peak RSS relaying one line of 10,485,759 bytes", "MiB", measured(longPeak[0]),
           "socat - EXEC:cat", measured(longPeak[1]),
           atMost(2 * kLongestLineMiB + 4, "≤ twice the line + 4 MiB"));
  printRow("RSS while idle after the long line and 8 MiB of 1 KiB lines", "MiB",
           measured(settledAfterLong), "toolprime after 8 MiB of 1 KiB lines only",
           measured(settledShortOnly), atMostAnchorPlus(1, "≤ anchor + 1 MiB"));
  printShares("just before the first tool call", beforeToolCall, atMost(0.8, "≤ 0.8 MiB"));
  printShares("once the first tool call's init request and the release after it are over",
              afterToolCall);
  printRow("USS once the first tool call's init request and the release after it are over", "MiB",
           measured(afterToolCall.uss), "USS just before the tool call",
           measured(beforeToolCall.uss), atMostAnchorPlus(1, "≤ anchor + 1 MiB"));
  printShares("once one line of 10,485,759 bytes has come back (input still open)", withLongLine);
}

}  // namespace bench
