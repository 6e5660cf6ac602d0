#include "bench/init_bench.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench/answer_server.h"
#include "bench/process_memory.h"
#include "bench/release_end.h"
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

double millisecondsSince(std::chrono::steady_clock::time_point began) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began)
      .count();
}

/// The body size of the server's large answer, in MiB.
constexpr double kLargeBodyMiB = 16;

/// What the init bench records of toolprime's runs: milliseconds to the echo.
struct InitFigures {
  Series first, again;
};

/// One run of toolprime around cat: the first tool call's echo, then the same line again.
void measureToolprime(const BenchSettings& settings, const std::string& url, InitFigures& figures) {
  Series& first = figures.first;
  Series& again = figures.again;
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
  // Once the tool call has gone on, the wrapper gives back what the request took; the same line
  // is timed again once that is over.
  if (!roundTrip(pipeline, kWarmUp, echo)) {
    first.fail("no echo of the line after the tool call");
    return;
  }
  if (!releaseEnded(pipeline.pid(0))) {
    first.fail("the release after the tool call did not end");
    return;
  }
  began = std::chrono::steady_clock::now();
  if (!roundTrip(pipeline, kToolCall, echo)) {
    again.fail("no echo of the second tool call");
    return;
  }
  again.add(millisecondsSince(began));
  pipeline.closeInput();
  if (!pipeline.wait().front().exitedWithZero()) first.fail("toolprime did not exit with 0");
}

/// The peak memory of toolprime whose init request gets the large answer.
void measureLargeAnswer(const BenchSettings& settings, const std::string& url, Series& peak) {
  support::Result<Pipeline> started =
      Pipeline::start({wrapped(settings, {"cat"}, url)}, settings.childErrorFd);
  if (!started) {
    peak.fail(started.error().message());
    return;
  }
  std::vector<char> echo;
  if (!roundTrip(*started, kToolCall, echo)) {
    peak.fail("no echo of the tool call");
    return;
  }
  const double mebibytes = memoryMiB(started->pid(0), "VmHWM:");
  started->closeInput();
  if (!started->wait().front().exitedWithZero()) peak.fail("toolprime did not exit with 0");
  if (mebibytes == 0) peak.fail("cannot read /proc");
  peak.add(mebibytes);
}

/// The private memory (USS) of toolprime whose init request gets the large answer, read while
/// it holds all of the body but the last byte, which the server sends once released.
void measureHeldAnswer(const BenchSettings& settings, const AnswerServer& server, Series& uss) {
  support::Result<Pipeline> started = Pipeline::start(
      {wrapped(settings, {"cat"}, server.url("/large-held"))}, settings.childErrorFd);
  if (!started) return uss.fail(started.error().message());
  Pipeline& pipeline = *started;
  const bool written = sendLine(pipeline, kToolCall);
  // The body is in once the private memory has passed its size and stopped growing.
  double held = 0;
  for (int look = 0; written && look < 6000; ++look) {
    const double now = memoryShares(pipeline.pid(0)).uss;
    if (now > kLargeBodyMiB && now == held) break;
    held = now;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!server.releaseHeld()) return uss.fail("cannot release the held answer");
  std::vector<char> echo;
  const bool echoed = written && awaitEcho(pipeline, kToolCall, echo);
  pipeline.closeInput();
  const bool exited = pipeline.wait().front().exitedWithZero();
  if (!echoed) return uss.fail("no echo of the tool call");
  if (!exited) return uss.fail("toolprime did not exit with 0");
  if (held <= kLargeBodyMiB) return uss.fail("the body never came in");
  uss.add(held);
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
  const support::Result<AnswerServer> server = AnswerServer::start(settings);
  InitFigures figures;
  Series& first = figures.first;
  Series curl, largePeak, largeHeld, largeBody;
  if (!server) {
    first.fail(server.error().message());
    largePeak.fail(server.error().message());
    largeHeld.fail(server.error().message());
  } else {
    const std::string url = server->url("/init");
    progress("init request: " + std::to_string(settings.initRounds) + " rounds");
    for (int round = 0; round < settings.initRounds; ++round) {
      if (round % 2 == 0) measureCurl(settings, url, curl);
      measureToolprime(settings, url, figures);
      if (round % 2 == 1) measureCurl(settings, url, curl);
    }
    progress("init request: a 16 MiB answer, " + std::to_string(settings.rounds) + " rounds");
    for (int round = 0; round < settings.rounds; ++round) {
      measureLargeAnswer(settings, server->url("/large"), largePeak);
      measureHeldAnswer(settings, *server, largeHeld);
      largeBody.add(kLargeBodyMiB);
    }
  }
  const std::string figure = "first tools/call line to its echo, init request on loopback";
  printRow(figure, "ms", measured(first), "the same line once disarmed", measured(figures.again),
           noTarget());
  printRow(figure, "ms", measured(first), "curl's whole run for the same URL", measured(curl),
           ratioAtMost(1.0));
  // The resident peak counts the libraries' pages that the page cache shares with every process
  // mapping them; the target is on private memory.
  printRow("peak RSS with a 16 MiB init answer", "MiB", measured(largePeak), "the body itself",
           measured(largeBody), noTarget());
  printRow("USS with a 16 MiB init answer held but for its last byte", "MiB", measured(largeHeld),
           "the body itself", measured(largeBody), atMostAnchorPlus(8, "≤ body + 8 MiB"));
}

}  // namespace bench
