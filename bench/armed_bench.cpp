#include "bench/armed_bench.h"

#include <string>
#include <vector>

#include "bench/instruction_count.h"
#include "bench/results_table.h"
#include "bench/stream_run.h"

namespace bench {
namespace {

/// The first line of the disarmed runs. The init URL of these runs is a closed port, so the
/// init request fails at once. A disarmed run's clock starts once this line has passed (it
/// comes out of the child) and so leaves out libcurl's loading and the failed request, which
/// the init benchmark measures: the figure is the relay's after the tool call. Its anchor, cat
/// in toolprime's place, gets the same line and the same clock.
const char* const kToolCall =
    R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"bench","arguments":{}}})"
    "\n";

/// Lines for the instruction counts: two runs that differ only in their number of lines, so
/// that start-up, the failed init request and shutdown drop out of the difference.
constexpr std::size_t kFewerLines = 1000;
constexpr std::size_t kMoreLines = 5000;
constexpr std::size_t kCountedLineBytes = 1024;

struct Contender {
  std::string name;
  bool toolprime = false;  // toolprime around the child, else cat in its place
  const ByteStream* lines = nullptr;
  Series megabytesPerSecond;
};

/// One line size in one direction, with the armed relay, the disarmed one and cat in its place.
struct Case {
  std::string figure;
  bool bothWays = false;  // the child is cat and the lines come back, else a checking sink
  std::vector<Contender> contenders;
};

void runOnce(Contender& contender, const Case& c, const BenchSettings& settings) {
  const ByteStream& lines = *contender.lines;
  const bool leadFirst = lines.leadBytes() > 0;
  Command child = c.bothWays ? Command{"cat"} : Command{settings.sink, lines.describe()};
  if (leadFirst && !c.bothWays) child.emplace_back("lead");  // the sink tells when it has it
  std::vector<Command> stages{wrapped(settings, child)};
  if (!contender.toolprime) {
    stages = {{"cat"}, child};
    if (c.bothWays) stages.push_back({"cat"});
  }
  StreamRunOptions options;
  options.errorFd = settings.childErrorFd;
  const std::string verdict = leadFirst ? std::string(kLeadArrived) + "ok\n" : "ok\n";
  if (leadFirst) options.leadOutputBytes = c.bothWays ? lines.leadBytes() : kLeadArrived.size();
  const StreamOutcome outcome =
      runStream(stages, lines, c.bothWays ? lines : ByteStream::text(verdict), options);
  if (!outcome.problem.empty()) {
    contender.megabytesPerSecond.fail(outcome.problem);
    return;
  }
  const std::size_t timedBytes = lines.size() - lines.leadBytes();
  contender.megabytesPerSecond.add(static_cast<double>(timedBytes) / outcome.seconds / 1e6);
}

/// Instructions per line of toolprime around the checking sink, from two callgrind runs.
void countPerLine(Series& series, const BenchSettings& settings, const std::string& lead) {
  Series fewer, more;
  for (const std::size_t count : {kFewerLines, kMoreLines}) {
    const ByteStream lines = ByteStream::lines(LineKind::jsonRpc, kCountedLineBytes,
                                               count * kCountedLineBytes + lead.size(), lead);
    const Command sink{settings.sink, lines.describe()};
    countInstructions(count == kFewerLines ? fewer : more, wrapped(settings, sink), lines,
                      ByteStream::text("ok\n"));
  }
  if (!fewer.usable() || !more.usable()) {
    series.fail(fewer.problem.empty() ? more.problem : fewer.problem);
    return;
  }
  series.add((more.samples[0] - fewer.samples[0]) * 1e6 /
             static_cast<double>(kMoreLines - kFewerLines));
}

}  // namespace

void runArmedBench(const BenchSettings& settings) {
  std::vector<ByteStream> streams;
  const std::vector<std::size_t> sizes{1024, 64 * 1024, 1024 * 1024};
  streams.reserve(sizes.size() * 2);
  std::vector<Case> cases;
  for (const std::size_t lineBytes : sizes) {
    streams.push_back(ByteStream::lines(LineKind::jsonRpc, lineBytes, settings.streamBytes));
    const ByteStream* armedLines = &streams.back();
    streams.push_back(
        ByteStream::lines(LineKind::jsonRpc, lineBytes, settings.streamBytes, kToolCall));
    const ByteStream* disarmedLines = &streams.back();
    for (const bool bothWays : {false, true}) {
      Case c;
      c.figure =
          std::string(bothWays ? "throughput both ways (child cat)" : "throughput client→child") +
          ", " + sizeName(lineBytes) + " JSON-RPC lines";
      c.bothWays = bothWays;
      c.contenders = {{"toolprime armed (no tool call yet)", true, armedLines, {}},
                      {"toolprime disarmed (after a tool call)", true, disarmedLines, {}},
                      {"limit: cat in toolprime's place", false, armedLines, {}},
                      {"limit: cat in toolprime's place, timed after the same first line",
                       false,
                       disarmedLines,
                       {}}};
      cases.push_back(std::move(c));
    }
  }
  progress("armed relay: " + std::to_string(settings.rounds) + " rounds");
  for (std::size_t round = 0; round < static_cast<std::size_t>(settings.rounds); ++round) {
    for (Case& c : cases) {
      const std::size_t n = c.contenders.size();
      for (std::size_t k = 0; k < n; ++k) runOnce(c.contenders[(k + round) % n], c, settings);
    }
  }
  for (const Case& c : cases) {
    for (std::size_t i = 0; i < 2; ++i) {
      const Contender& limit = c.contenders[i + 2];
      printRow(c.figure + ", " + c.contenders[i].name, "MB/s",
               measured(c.contenders[i].megabytesPerSecond), limit.name,
               measured(limit.megabytesPerSecond), ratioAtLeast(0.9));
    }
  }

  progress("armed relay: instructions per line under callgrind");
  Series armed, disarmed;
  countPerLine(armed, settings, "");
  countPerLine(disarmed, settings, kToolCall);
  printRow("instructions per 1 KiB JSON-RPC line client→child, armed (callgrind)", "instr.",
           measured(armed), "the same lines disarmed", measured(disarmed),
           atMost(1500, "≤ 1,500 armed"));
}

}  // namespace bench
