#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "bench/pipeline.h"

namespace bench {

/// Sizes and counts of a benchmark run and the programs it drives. Each count can be set from
/// the environment (the BENCH_* variables that bench/run.sh documents), so a quick run and a
/// thorough one use the same code.
struct BenchSettings {
  std::string toolprime;
  std::string source;   // bench_source
  std::string sink;     // bench_sink
  std::string lineCat;  // bench_line_cat
  std::string sourceDir;
  std::string credentialHelper;  // git-credential-korvel
  std::string brokerProbe;       // korvel-broker-probe
  std::string testBroker;        // the tests' broker script
  int rounds = 5;
  std::size_t streamBytes = 128u << 20;
  std::vector<std::size_t> lineSizes{64, 1024, 64 * 1024, 1024 * 1024};
  int latencyTrips = 20000;
  std::size_t latencyLineBytes = 256;
  int startupRuns = 100;
  int initRounds = 30;
  int brokerRuns = 200;
  /// The user part: awaited requests per session, their sizes, the gaps between them in
  /// milliseconds (0: back to back), the numbers of sessions at once, and a file for the
  /// absolute figures of every session (none when empty).
  int userMessages = 200;
  std::vector<std::size_t> userSizes{1024, 64 * 1024};
  std::vector<std::size_t> userPacesMs{0, 1, 10};
  std::vector<std::size_t> userSessions{1, 10, 50};
  std::string userRawFile;
  /// Where the programs under test write their standard error (their log lines).
  int childErrorFd = 2;
};

BenchSettings settingsFromEnvironment();

/// toolprime around `child`. The init URL points at a closed port unless one is given: the
/// relay figures send no tool call, so it is never reached there.
Command wrapped(const BenchSettings& settings, const Command& child,
                const std::string& initUrl = "http://127.0.0.1:9/");

/// socat relaying its standard streams to `child`, the way a user would reach for it.
Command socatAround(const Command& child);

/// "64 B", "1 KiB", "64 KiB", "1 MiB".
std::string sizeName(std::size_t bytes);

/// Progress for the person watching, on standard error; the table goes to standard output.
void progress(const std::string& text);

}  // namespace bench
