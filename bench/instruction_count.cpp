/*
 * Measures a command by running it under valgrind with standard error sent to an unnamed temporary
 * file, then searching that text for the instruction total once runStream has returned.
 */
#include "bench/instruction_count.h"

#include <stdlib.h>
#include <unistd.h>

#include <optional>

#include "bench/stream_run.h"
#include "support/unique_fd.h"

namespace bench {
namespace {

/// The number callgrind prints after "Collected :" when the program ends.
std::optional<double> collectedInstructions(const std::string& report) {
  const std::string marker = "Collected : ";
  const std::size_t at = report.rfind(marker);
  if (at == std::string::npos) return std::nullopt;
  return std::strtod(report.c_str() + at + marker.size(), nullptr);
}

// The programs write through duplicates of this descriptor, which share its file offset, so the
// offset stands at the end of the text until it is moved back.
std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  ::lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

}  // namespace

void countInstructions(Series& series, const Command& command, const ByteStream& input,
                       const ByteStream& expected) {
  char path[] = "/tmp/bench-callgrind-XXXXXX";
  const support::UniqueFd report(::mkstemp(path));
  if (!report) {
    series.fail("cannot make a temporary file");
    return;
  }
  ::unlink(path);
  Command underCallgrind{"valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"};
  underCallgrind.insert(underCallgrind.end(), command.begin(), command.end());
  StreamRunOptions options;
  options.errorFd = report.get();
  const StreamOutcome outcome = runStream({underCallgrind}, input, expected, options);
  const std::optional<double> count = collectedInstructions(readAll(report.get()));
  // A reported problem discards the count too, so a run that went wrong adds no sample.
  if (!outcome.problem.empty() || !count) {
    series.fail("callgrind run failed" + (outcome.problem.empty() ? "" : ": " + outcome.problem));
    return;
  }
  // A count of 2,500,000 is stored as 2.5.
  series.add(*count / 1e6);
}

}  // namespace bench
