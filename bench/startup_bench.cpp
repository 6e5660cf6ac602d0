/*
 * Runs three pipelines built around true and measures each in two ways, first by wall time over
 * repeated runs and then by instruction count. Both passes fill the same contender entries, and
 * the rows printed at the end set the first entry against each of the others. A timed run that
 * reports a problem marks the wall-time series as failed instead of adding a figure.
 */
#include "bench/startup_bench.h"

#include <string>
#include <vector>

#include "bench/instruction_count.h"
#include "bench/results_table.h"
#include "bench/stream_run.h"

namespace bench {
namespace {

struct Contender {
  std::string name;
  Command command;
  Series milliseconds;
  Series instructions;  // millions
};

}  // namespace

void runStartupBench(const BenchSettings& settings) {
  std::vector<Contender> contenders{{"toolprime", wrapped(settings, {"true"}), {}, {}},
                                    {"true alone", {"true"}, {}, {}},
                                    {"socat - EXEC:true", socatAround({"true"}), {}, {}}};
  progress("start-up: " + std::to_string(settings.startupRuns) + " runs each");
  StreamRunOptions options;
  options.errorFd = settings.childErrorFd;
  const ByteStream nothing = ByteStream::text("");
  for (int run = 0; run < settings.startupRuns; ++run) {
    for (std::size_t k = 0; k < contenders.size(); ++k) {
      // Shifts the starting contender by one each run, so that none always goes first: run 0 goes
      // 0, 1, 2 and run 1 goes 1, 2, 0.
      Contender& contender = contenders[(k + static_cast<std::size_t>(run)) % contenders.size()];
      const StreamOutcome outcome = runStream({contender.command}, nothing, nothing, options);
      if (!outcome.problem.empty()) {
        contender.milliseconds.fail(outcome.problem);
        continue;
      }
      contender.milliseconds.add(outcome.seconds * 1e3);
    }
  }
  progress("start-up: instruction counts under callgrind");
  for (Contender& contender : contenders)
    countInstructions(contender.instructions, contender.command, nothing, nothing);

  // Entry 0 is the one being compared, so the rows start from entry 1.
  for (std::size_t i = 1; i < contenders.size(); ++i)
    printRow("start-up and shutdown, wall time", "ms", measured(contenders[0].milliseconds),
             contenders[i].name, measured(contenders[i].milliseconds), noTarget());
  for (std::size_t i = 1; i < contenders.size(); ++i)
    printRow("start-up and shutdown, instructions (callgrind)", "M",
             measured(contenders[0].instructions), contenders[i].name,
             measured(contenders[i].instructions), noTarget());
}

}  // namespace bench
