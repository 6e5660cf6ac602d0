#include "bench/init_bench.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "bench/results_table.h"
#include "bench/round_trip.h"
#include "bench/stream_run.h"

namespace bench {
namespace {

const char* const kToolCall =
    R"({"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"bench","arguments":{}}})"
    "\n";
/// Not JSON, so the relay stays armed: its echo shows that the relay is up and running.
const char* const kWarmUp = "warm-up line\n";

/// The port the server prints once it listens; nothing when it does not.
std::optional<std::string> readPort(int fd) {
  std::string text;
  char c = 0;
  while (text.size() < 16) {
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    if (c == '\n') return text;
    text += c;
  }
  return std::nullopt;
}

double millisecondsSince(std::chrono::steady_clock::time_point began) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began)
      .count();
}

/// One run of toolprime around cat: the first tool call's echo, then the same line again.
void measureToolprime(const BenchSettings& settings, const std::string& url, Series& first,
                      Series& again) {
  support::Result<Pipeline> started =
      Pipeline::start({wrapped(settings, {"cat"}, url)}, settings.childErrorFd);
  if (!started) {
    first.fail(started.error().message());
    return;
  }
  Pipeline& pipeline = *started;
  std::vector<char> echo;
  if (!roundTrip(pipeline, kWarmUp, echo)) {
    first.fail("no echo of the warm-up line");
    return;
  }
  auto began = std::chrono::steady_clock::now();
  if (!roundTrip(pipeline, kToolCall, echo)) {
    first.fail("no echo of the tool call");
    return;
  }
  first.add(millisecondsSince(began));
  began = std::chrono::steady_clock::now();
  if (!roundTrip(pipeline, kToolCall, echo)) {
    again.fail("no echo of the second tool call");
    return;
  }
  again.add(millisecondsSince(began));
  pipeline.closeInput();
  if (!pipeline.wait().front().exitedWithZero()) first.fail("toolprime did not exit with 0");
}

void measureCurl(const BenchSettings& settings, const std::string& url, Series& curl) {
  StreamRunOptions options;
  options.errorFd = settings.childErrorFd;
  const ByteStream nothing = ByteStream::text("");
  const StreamOutcome outcome =
      runStream({{"curl", "-s", "-o", "/dev/null", url}}, nothing, nothing, options);
  if (!outcome.problem.empty()) {
    curl.fail(outcome.problem);
    return;
  }
  curl.add(outcome.seconds * 1e3);
}

}  // namespace

void runInitBench(const BenchSettings& settings) {
  support::Result<Pipeline> server = Pipeline::start(
      {{"python3", settings.sourceDir + "/http_answer_server.py"}}, settings.childErrorFd);
  const std::optional<std::string> port =
      server ? readPort(server->output()) : std::optional<std::string>();
  Series first, again, curl;
  if (!port) {
    first.fail("the local HTTP server did not start");
  } else {
    const std::string url = "http://127.0.0.1:" + *port + "/init";
    progress("init request: " + std::to_string(settings.initRounds) + " rounds");
    for (int round = 0; round < settings.initRounds; ++round) {
      if (round % 2 == 0) measureCurl(settings, url, curl);
      measureToolprime(settings, url, first, again);
      if (round % 2 == 1) measureCurl(settings, url, curl);
    }
  }
  const std::string figure = "first tools/call line to its echo, init request on loopback";
  printRow(figure, "ms", measured(first), "the same line once disarmed", measured(again),
           noTarget());
  printRow(figure, "ms", measured(first), "curl's whole run for the same URL", measured(curl),
           ratioAtMost(1.0));
}

}  // namespace bench
