#include "bench/startup_bench.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "bench/results_table.h"
#include "bench/stream_run.h"
#include "support/unique_fd.h"

namespace bench {
namespace {

struct Contender {
  std::string name;
  Command command;
  Series milliseconds;
  Series instructions;  // millions
};

/// The number callgrind prints after "Collected :" when the program ends.
std::optional<double> collectedInstructions(const std::string& report) {
  const std::string marker = "Collected : ";
  const std::size_t at = report.rfind(marker);
  if (at == std::string::npos) return std::nullopt;
  return std::strtod(report.c_str() + at + marker.size(), nullptr);
}

std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  ::lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

/// Runs the command once under callgrind and records how many instructions it executed; the
/// programs it starts itself run natively and are not counted.
void countInstructions(Contender& contender) {
  char path[] = "/tmp/bench-callgrind-XXXXXX";
  const support::UniqueFd report(::mkstemp(path));
  if (!report) {
    contender.instructions.fail("cannot make a temporary file");
    return;
  }
  ::unlink(path);
  Command command{"valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"};
  command.insert(command.end(), contender.command.begin(), contender.command.end());
  StreamRunOptions options;
  options.errorFd = report.get();
  const StreamOutcome outcome =
      runStream({command}, ByteStream::text(""), ByteStream::text(""), options);
  const std::optional<double> count = collectedInstructions(readAll(report.get()));
  if (!outcome.problem.empty() || !count) {
    contender.instructions.fail("callgrind run failed");
    return;
  }
  contender.instructions.add(*count / 1e6);
}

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
  for (Contender& contender : contenders) countInstructions(contender);

  for (std::size_t i = 1; i < contenders.size(); ++i)
    printRow("start-up and shutdown, wall time", "ms", measured(contenders[0].milliseconds),
             contenders[i].name, measured(contenders[i].milliseconds), noTarget());
  for (std::size_t i = 1; i < contenders.size(); ++i)
    printRow("start-up and shutdown, instructions (callgrind)", "M",
             measured(contenders[0].instructions), contenders[i].name,
             measured(contenders[i].instructions), noTarget());
}

}  // namespace bench
