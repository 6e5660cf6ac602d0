#include "bench/init_bench.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/answer_server.h"
#include "bench/process_memory.h"
#include "bench/release_end.h"
#include "bench/results_table.h"
#include "bench/round_trip.h"
#include "bench/stream_run.h"
#include "support/unique_fd.h"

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

/// What the init bench records of toolprime's runs.
struct InitFigures {
  Series first, again;         // milliseconds to the echo
  Series rssBefore, rssAfter;  // MiB, just before the first tool call and once it is echoed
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
  const double rssBefore = memoryMiB(pipeline.pid(0), "VmRSS:");
  auto began = std::chrono::steady_clock::now();
  if (!roundTrip(pipeline, kToolCall, echo)) {
    first.fail("no echo of the tool call");
    return;
  }
  first.add(millisecondsSince(began));
  // The tool call leaves once the init request has ended, and a thread of the wrapper's gives
  // back what the request took, beside the relay: the resident size is read once the line after
  // the tool call has come back and the release is over.
  if (!roundTrip(pipeline, kWarmUp, echo)) {
    first.fail("no echo of the line after the tool call");
    return;
  }
  if (!releaseEnded(pipeline.pid(0))) {
    first.fail("the release after the tool call did not end");
    return;
  }
  const double rssAfter = memoryMiB(pipeline.pid(0), "VmRSS:");
  if (rssBefore == 0 || rssAfter == 0) {
    figures.rssBefore.fail("cannot read /proc");
  } else {
    figures.rssBefore.add(rssBefore);
    figures.rssAfter.add(rssAfter);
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
/// it holds all of the body but the last byte, which the server sends once `release` exists.
void measureHeldAnswer(const BenchSettings& settings, const AnswerServer& server, Series& uss) {
  char folder[] = "/tmp/toolprime-bench-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return uss.fail("cannot make a scratch folder");
  const std::string release = std::string(folder) + "/release";
  support::Result<Pipeline> started =
      Pipeline::start({wrapped(settings, {"cat"}, server.url("/large-held?until=" + release))},
                      settings.childErrorFd);
  if (!started) {
    ::rmdir(folder);
    return uss.fail(started.error().message());
  }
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
  if (const support::UniqueFd made(::open(release.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
      !made) {
    uss.fail("cannot make the release file");
  }
  std::vector<char> echo;
  const bool echoed = written && awaitEcho(pipeline, kToolCall, echo);
  pipeline.closeInput();
  const bool exited = pipeline.wait().front().exitedWithZero();
  ::unlink(release.c_str());
  ::rmdir(folder);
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
  // Resident sizes count the libraries' pages that the page cache shares with every process
  // mapping them; the targets are on private memory (here and in the memory part).
  printRow("RSS once the init request has ended (HTTP library loaded for it)", "MiB",
           measured(figures.rssAfter), "the same process just before the tool call",
           measured(figures.rssBefore), noTarget());
  printRow("peak RSS with a 16 MiB init answer", "MiB", measured(largePeak), "the body itself",
           measured(largeBody), noTarget());
  printRow("USS with a 16 MiB init answer held but for its last byte", "MiB", measured(largeHeld),
           "the body itself", measured(largeBody), atMostAnchorPlus(8, "≤ body + 8 MiB"));
}

}  // namespace bench
