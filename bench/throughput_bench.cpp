#include "bench/throughput_bench.h"

#include <string>
#include <vector>

#include "bench/results_table.h"
#include "bench/stream_run.h"

namespace bench {
namespace {

/// One program line-up that carries a case's data.
struct Contender {
  std::string name;
  std::vector<Command> stages;
  Series megabytesPerSecond;
  Series cpuPerGigabyte;  // seconds of processor time of all its programs
};

/// One line size in one direction, with its toolprime and its anchors.
struct Case {
  std::string figure;
  ByteStream stream;
  ByteStream input;
  ByteStream expected;
  bool holdInput = false;
  std::vector<Contender> contenders;  // toolprime first, then the anchors
};

const char* const kLimitName = "limit: cat on the same pipe hops";
/// Whole lines only, as toolprime must pass them on, and nothing else: what that rule costs.
const char* const kLineCatName = "line cat on the same pipe hops";

/// The client's lines go to a child that checks them and answers "ok".
Case clientToChild(const BenchSettings& settings, ByteStream stream) {
  const Command sink{settings.sink, stream.describe()};
  Case c{"", stream, stream, ByteStream::text("ok\n"), false, {}};
  c.contenders = {{"toolprime", {wrapped(settings, sink)}, {}, {}},
                  {kLimitName, {{"cat"}, sink}, {}, {}},
                  {"socat - EXEC:sink", {socatAround(sink)}, {}, {}},
                  {kLineCatName, {{settings.lineCat}, sink}, {}, {}}};
  return c;
}

/// A child writes the lines, and the driver checks what reaches it.
Case childToClient(const BenchSettings& settings, ByteStream stream) {
  const Command source{settings.source, stream.describe()};
  Case c{"", stream, ByteStream::text(""), stream, true, {}};
  c.contenders = {{"toolprime", {wrapped(settings, source)}, {}, {}},
                  {kLimitName, {source, {"cat"}}, {}, {}},
                  {"socat - EXEC:source", {socatAround(source)}, {}, {}},
                  {kLineCatName, {source, {settings.lineCat}}, {}, {}}};
  return c;
}

/// The lines go to cat and come back.
Case bothWays(const BenchSettings& settings, ByteStream stream) {
  Case c{"", stream, stream, stream, false, {}};
  c.contenders = {{"toolprime", {wrapped(settings, {"cat"})}, {}, {}},
                  {kLimitName, {{"cat"}, {"cat"}, {"cat"}}, {}, {}},
                  {"socat - EXEC:cat", {socatAround({"cat"})}, {}, {}},
                  {kLineCatName, {{settings.lineCat}, {"cat"}, {settings.lineCat}}, {}, {}}};
  return c;
}

std::vector<Case> makeCases(const BenchSettings& settings) {
  std::vector<Case> cases;
  for (const std::size_t lineBytes : settings.lineSizes) {
    const ByteStream stream = ByteStream::lines(LineKind::plain, lineBytes, settings.streamBytes);
    const std::string lines = ", " + sizeName(lineBytes) + " lines";
    cases.push_back(clientToChild(settings, stream));
    cases.back().figure = "throughput client→child" + lines;
    cases.push_back(childToClient(settings, stream));
    cases.back().figure = "throughput child→client" + lines;
    cases.push_back(bothWays(settings, stream));
    cases.back().figure = "throughput both ways (child cat)" + lines;
  }
  return cases;
}

void runOnce(Case& c, Contender& contender, int errorFd) {
  StreamRunOptions options;
  options.errorFd = errorFd;
  options.holdInputUntilOutput = c.holdInput;
  const StreamOutcome outcome = runStream(contender.stages, c.input, c.expected, options);
  if (!outcome.problem.empty()) {
    contender.megabytesPerSecond.fail(outcome.problem);
    return;
  }
  const double bytes = static_cast<double>(c.stream.size());
  contender.megabytesPerSecond.add(bytes / outcome.seconds / 1e6);
  double cpuSeconds = 0;
  for (const StageEnd& end : outcome.stages) cpuSeconds += end.cpuSeconds;
  contender.cpuPerGigabyte.add(cpuSeconds / bytes * 1e9);
}

void printCase(const Case& c) {
  const Measured candidate = measured(c.contenders[0].megabytesPerSecond);
  for (std::size_t i = 1; i < c.contenders.size(); ++i) {
    const std::string& name = c.contenders[i].name;
    const Target target = name == kLimitName     ? ratioAtLeast(0.9)
                          : name == kLineCatName ? noTarget()
                                                 : ratioAtLeast(1.0);
    printRow(c.figure, "MB/s", candidate, c.contenders[i].name,
             measured(c.contenders[i].megabytesPerSecond), target);
  }
}

/// Processor time is what a busy machine disturbs least: toolprime and its child against cat
/// and the same child (or the cats of the limit), per GB relayed.
void printCpuRow(const Case& c) {
  for (const Contender& anchor : c.contenders)
    if (anchor.name == kLimitName || anchor.name == kLineCatName)
      printRow(c.figure + ", CPU time of relay and child", "s/GB",
               measured(c.contenders[0].cpuPerGigabyte), anchor.name,
               measured(anchor.cpuPerGigabyte), noTarget());
}

}  // namespace

void runThroughputBench(const BenchSettings& settings) {
  std::vector<Case> cases = makeCases(settings);
  for (std::size_t round = 0; round < static_cast<std::size_t>(settings.rounds); ++round) {
    progress("throughput round " + std::to_string(round + 1) + " of " +
             std::to_string(settings.rounds));
    for (Case& c : cases) {
      // Each round starts with another contender, so that none always runs on a warm machine.
      const std::size_t n = c.contenders.size();
      for (std::size_t k = 0; k < n; ++k)
        runOnce(c, c.contenders[(k + round) % n], settings.childErrorFd);
    }
  }
  for (const Case& c : cases) printCase(c);
  for (const Case& c : cases) printCpuRow(c);
}

}  // namespace bench
