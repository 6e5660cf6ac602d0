// The tool-call scanner alone on typical JSON-RPC lines, under Google Benchmark, against the
// search for the line feed that the relay's line reader makes over every line anyway. The usual
// Google Benchmark report goes to standard error; the figures go to standard output as rows of
// the suite's table. Google Benchmark's own flags may be given; unless they say otherwise, each
// benchmark runs BENCH_ROUNDS repetitions, interleaved in random order.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "bench/byte_stream.h"
#include "bench/results_table.h"
#include "toolprime/relay/tool_call_scanner.h"

namespace {

struct ScannedLine {
  std::string name;
  std::string text;  // without its line feed
};

std::string padded(std::string head, std::size_t size, const std::string& tail) {
  if (head.size() + tail.size() < size) head.append(size - head.size() - tail.size(), 'x');
  return head + tail;
}

/// Lines of the kinds that reach the relay before the first tool call, and the tool call itself.
std::vector<ScannedLine> typicalLines() {
  const bench::ByteStream notifications =
      bench::ByteStream::lines(bench::LineKind::jsonRpc, 1024, 1024);
  std::string notification(notifications.pieceAt(0, 1024));
  notification.pop_back();
  return {
      {"initialize request",
       R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18",)"
       R"("capabilities":{"roots":{"listChanged":true},"sampling":{},"elicitation":{}},)"
       R"("clientInfo":{"name":"example-client","title":"Example Client","version":"1.4.2"}}})"},
      {"initialized notification", R"({"jsonrpc":"2.0","method":"notifications/initialized"})"},
      {"tools/list request", R"({"jsonrpc":"2.0","id":1,"method":"tools/list","params":{}})"},
      {"tools/call request",
       R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"read_file",)"
       R"("arguments":{"path":"/home/user/project/src/main.cpp","encoding":"utf-8"}}})"},
      {"1 KiB notification", notification},
      {"1 KiB response (no method)",
       padded(R"({"jsonrpc":"2.0","id":3,"result":{"content":[{"type":"text","text":")", 1023,
              R"("}],"isError":false}})")},
      {"1 KiB line that is not JSON", std::string(1023, 'q')},
  };
}

/// What each benchmark measured, by its name: bytes per second of each repetition.
class RowCollector : public benchmark::ConsoleReporter {
 public:
  explicit RowCollector(std::map<std::string, std::size_t> lineBytes)
      : lineBytes_(std::move(lineBytes)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const std::string name = run.run_name.function_name;
      const double bytes =
          static_cast<double>(lineBytes_[name]) * static_cast<double>(run.iterations);
      megabytesPerSecond[name].add(bytes / run.real_accumulated_time / 1e6);
    }
  }

  std::map<std::string, bench::Series> megabytesPerSecond;

 private:
  std::map<std::string, std::size_t> lineBytes_;
};

/// Google Benchmark's flags, with repetitions and interleaving unless the caller set them.
std::vector<char*> flagsWithDefaults(int argc, char** argv, std::vector<std::string>& storage) {
  bool repetitionsGiven = false;
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0) repetitionsGiven = true;
  const char* rounds = std::getenv("BENCH_ROUNDS");
  storage.push_back("--benchmark_repetitions=" +
                    std::string(rounds != nullptr && *rounds != '\0' ? rounds : "5"));
  storage.push_back("--benchmark_enable_random_interleaving=true");
  storage.push_back("--benchmark_min_time=0.2");
  storage.push_back("--benchmark_color=false");
  std::vector<char*> flags{argv[0]};
  for (std::string& flag : storage) {
    if (repetitionsGiven && flag.starts_with("--benchmark_repetitions")) continue;
    flags.push_back(flag.data());
  }
  for (int i = 1; i < argc; ++i) flags.push_back(argv[i]);
  return flags;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<ScannedLine> lines = typicalLines();
  std::map<std::string, std::size_t> lineBytes;
  for (const ScannedLine& line : lines) {
    const std::string scanner = "tool-call scanner, " + line.name;
    const std::string decoder = "method decoding, " + line.name;
    const std::string search = "line feed search, " + line.name;
    lineBytes[scanner] = lineBytes[decoder] = lineBytes[search] = line.text.size();
    benchmark::RegisterBenchmark(scanner.c_str(), [&line](benchmark::State& state) {
      for (auto _ : state) benchmark::DoNotOptimize(toolprime::isToolCall(line.text));
    });
    // The whole strict parse, which the scanner skips for lines that cannot be a tool call.
    benchmark::RegisterBenchmark(decoder.c_str(), [&line](benchmark::State& state) {
      for (auto _ : state) benchmark::DoNotOptimize(toolprime::lineMethod(line.text));
    });
    benchmark::RegisterBenchmark(search.c_str(), [&line](benchmark::State& state) {
      for (auto _ : state)
        benchmark::DoNotOptimize(std::memchr(line.text.data(), '\n', line.text.size()));
    });
  }

  std::vector<std::string> storage;
  std::vector<char*> flags = flagsWithDefaults(argc, argv, storage);
  int flagCount = static_cast<int>(flags.size());
  benchmark::Initialize(&flagCount, flags.data());
  if (benchmark::ReportUnrecognizedArguments(flagCount, flags.data())) return 2;
  RowCollector collector(lineBytes);
  collector.SetOutputStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();

  for (const ScannedLine& line : lines) {
    const bench::Series& scanner = collector.megabytesPerSecond["tool-call scanner, " + line.name];
    const bench::Series& search = collector.megabytesPerSecond["line feed search, " + line.name];
    bench::printRow(
        "tool-call scanner, " + line.name + " (" + std::to_string(line.text.size()) + " B)", "MB/s",
        bench::measured(scanner), "memchr for the line feed, same line", bench::measured(search),
        bench::noTarget());
  }
  for (const ScannedLine& line : lines) {
    const bench::Series& decoder = collector.megabytesPerSecond["method decoding, " + line.name];
    const bench::Series& search = collector.megabytesPerSecond["line feed search, " + line.name];
    bench::printRow("full method decoding (strict parse), " + line.name + " (" +
                        std::to_string(line.text.size()) + " B)",
                    "MB/s", bench::measured(decoder), "memchr for the line feed, same line",
                    bench::measured(search), bench::noTarget());
  }
  return 0;
}
