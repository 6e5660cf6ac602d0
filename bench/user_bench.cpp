/*
 * Measures what a relay costs on awaited tools/call requests, with a Node client, with a pipe
 * client in this process, and with several Node sessions at once. Each session yields a
 * SessionFigures, which Figures::add spreads over the contender's series, one sample or failure a
 * round. The Node client reports its numbers as text that is parsed here, while pipe sessions are
 * timed directly and read the relay's processor time from /proc. The tables at the end print
 * ratios between contenders, so no absolute figure appears there; those go to the optional raw
 * file.
 */
#include "bench/user_bench.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/answer_server.h"
#include "bench/program_output.h"
#include "bench/release_end.h"
#include "bench/results_table.h"
#include "bench/round_trip.h"
#include "bench/thread_times.h"
#include "bench/tool_call_request.h"
#include "bench/wait_readable.h"

namespace bench {
namespace {

/// The size of the first tools/call of every session, which ends toolprime's init request.
constexpr std::size_t kPrimeBytes = 1024;

/// One relay arrangement, as each client starts it.
struct Contender {
  std::string name;
  /// What the Node client spawns. The relay's processes are those whose standard input or
  /// output is one of the client's sockets.
  Command forNode;
  /// The pipe client's stages, its pipes at both ends and pipes between them; the stages named
  /// in `relayStages` are the relay's processes.
  std::vector<Command> forPipes;
  // Indices into `forPipes`. Empty when there is no relay, which also puts a dash in the table's
  // processor time column.
  std::vector<std::size_t> relayStages;
};

/// What one session measured, in absolute units.
struct SessionFigures {
  double totalMs = 0;
  double medianUs = 0;
  double p99Us = 0;
  double relayUsPerRequest = 0;
  // Empty when the session succeeded. Otherwise the figures above stay at 0 and must not be used
  // as samples.
  std::string problem;
};

SessionFigures failed(std::string problem) {
  SessionFigures figures;
  figures.problem = std::move(problem);
  return figures;
}

// Takes nanoseconds throughout and returns the total in milliseconds and the rest in microseconds.
// The relay's time is shared out evenly: 3,000,000 ns over 100 trips is 30 µs a request. `trips`
// must not be empty, as its size is the divisor.
SessionFigures fromLatencies(double totalNs, double relayNs, const std::vector<double>& trips) {
  SessionFigures figures;
  figures.totalMs = totalNs / 1e6;
  figures.medianUs = summarize(trips).median / 1e3;
  figures.p99Us = percentile(trips, 0.99) / 1e3;
  figures.relayUsPerRequest = relayNs / 1e3 / static_cast<double>(trips.size());
  return figures;
}

/// One contender's figures for one kind of traffic and one client, a sample for each round.
struct Figures {
  Series total, median, p99, relayTime;
  // A failed session fails all four series with the same text, so they agree on which sessions
  // counted.
  void add(const SessionFigures& session) {
    if (!session.problem.empty()) {
      for (Series* series : {&total, &median, &p99, &relayTime}) series->fail(session.problem);
      return;
    }
    total.add(session.totalMs);
    median.add(session.medianUs);
    p99.add(session.p99Us);
    relayTime.add(session.relayUsPerRequest);
  }
};

enum class Client { node, pipes };

/// One row group of the table: the traffic, the client and each contender's figures.
struct Case {
  Client client;
  std::size_t bytes;
  std::size_t paceMs;
  // Indexed like the contender list in runUserBench, so its index constants pick entries here too.
  std::vector<Figures> figures;  // by contender
};

/// The numbers after `key` and a blank on a line of the Node client's report.
std::vector<double> reportNumbers(const std::string& report, const std::string& key) {
  std::vector<double> numbers;
  const std::string prefix = key + " ";
  // The key has to open a line, either the first of the report or one after a line feed, so that
  // the same text further along a line does not match.
  const std::size_t at = report.starts_with(prefix) ? 0 : report.find("\n" + prefix);
  if (at == std::string::npos) return numbers;
  // A match after a line feed has `at` on the line feed itself, hence the extra 1. For "total_ns"
  // found at 20, the numbers begin at 20 + 1 + 9 = 30.
  const char* cursor = report.c_str() + at + (at == 0 ? 0 : 1) + prefix.size();
  for (;;) {
    char* end = nullptr;
    const double value = std::strtod(cursor, &end);
    // No number could be read: the text is at its end or something else follows. What was
    // collected so far is the result.
    if (end == cursor) break;
    numbers.push_back(value);
    cursor = end;
    // strtod skips leading white space, line feeds included, so without this stop it would go on
    // into a next line that begins with a number.
    if (*cursor == '\n') break;
  }
  return numbers;
}

Command nodeClient(const BenchSettings& settings, std::vector<std::string> arguments,
                   const Command& server) {
  Command command{"nodejs", settings.sourceDir + "/user_client.js"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  // Separates the client's own arguments from the command line of the server it is to spawn.
  command.emplace_back("--");
  command.insert(command.end(), server.begin(), server.end());
  return command;
}

/// Runs the Node client to its end; its report, or what went wrong.
support::Result<std::string> runNodeClient(const Command& command, int errorFd,
                                           std::chrono::milliseconds limit) {
  support::Result<Pipeline> started = Pipeline::start({command}, errorFd);
  if (!started) return support::failure(started.error());
  // The client gets its whole task from its arguments, so nothing is written to its input.
  started->closeInput();
  // The client gives up on its own once an answer is a minute late.
  support::Result<std::string> report = readToEnd(started->output(), limit);
  // When reading failed or ran out of time the client may still be running, so it is killed before
  // the wait below.
  if (!report) started->killAll();
  // Waits before looking at the report, so that every return below comes after the client has been
  // reaped.
  const bool exited = started->wait().front().exitedWithZero();
  if (!report) return report;
  // The client's own message is preferred to its bare exit status. In "error: no answer" the
  // prefix takes 7 characters and the line feed stands at 16, so substr(7, 9) gives "no answer".
  // Without a line feed the count is huge and substr stops at the end of the text.
  if (report->starts_with("error: "))
    return support::failure(report->substr(7, report->find('\n') - 7));
  if (!exited) return support::failure("the Node client failed");
  return report;
}

SessionFigures nodeSession(const Contender& contender, const Case& c,
                           const BenchSettings& settings) {
  const Command command = nodeClient(settings,
                                     {"session", std::to_string(c.bytes), std::to_string(c.paceMs),
                                      std::to_string(settings.userMessages)},
                                     contender.forNode);
  // A paced session spends time waiting by design, so that time is added to the limit: 100
  // requests at 20 ms add 2 seconds.
  const std::chrono::milliseconds limit =
      2 * kStallLimit + std::chrono::milliseconds(c.paceMs * settings.userMessages);
  const support::Result<std::string> report = runNodeClient(command, settings.childErrorFd, limit);
  if (!report) return failed(report.error().message());
  const std::vector<double> total = reportNumbers(*report, "total_ns");
  const std::vector<double> relay = reportNumbers(*report, "relay_cpu_ns");
  const std::vector<double> trips = reportNumbers(*report, "latency_ns");
  // One total, one relay time and a latency for each request are required; a shorter list would
  // give a median over fewer requests than the other contenders have.
  if (total.size() != 1 || relay.size() != 1 ||
      trips.size() != static_cast<std::size_t>(settings.userMessages))
    return failed("the Node client's report is incomplete");
  return fromLatencies(total[0], relay[0], trips);
}

// Runs one session from this process: start the stages, send a first request, let the relay's
// release end, then send the requests one at a time, each only after the answer to the one before.
SessionFigures pipeSession(const Contender& contender, const Case& c,
                           const std::vector<std::string>& requests,
                           const BenchSettings& settings) {
  support::Result<Pipeline> started = Pipeline::start(contender.forPipes, settings.childErrorFd);
  if (!started) return failed(started.error().message());
  Pipeline& pipeline = *started;
  std::vector<char> answer;
  if (!roundTrip(pipeline, toolCallRequest("prime", kPrimeBytes), answer))
    return failed("no answer to the first tools/call");
  // The release has to be over in each relay process before the first snapshot, or its processor
  // time would be charged to the measured requests.
  for (const std::size_t stage : contender.relayStages)
    if (!releaseEnded(pipeline.pid(stage)))
      return failed("the release after the first tool call did not end");
  // Takes one snapshot for each relay stage in the order of `relayStages`, so that before[i] and
  // after[i] belong to the same process.
  const auto relayTimes = [&] {
    std::vector<ThreadTimes> times;
    for (const std::size_t stage : contender.relayStages)
      times.push_back(threadTimes(pipeline.pid(stage)));
    return times;
  };
  // The first snapshot is taken before the clock starts and the second after it has stopped, which
  // keeps the reading of /proc out of the total.
  const std::vector<ThreadTimes> before = relayTimes();
  std::vector<double> trips;
  const auto began = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < requests.size(); ++i) {
    // Due times count from `began`, not from the last answer, so delays do not add up: at 20 ms,
    // request 3 is due at 60 ms even if request 2 was late. A due time already past causes no
    // wait.
    if (c.paceMs > 0 && i > 0)
      std::this_thread::sleep_until(began + std::chrono::milliseconds(c.paceMs * i));
    // Read after the sleep, so the pace lengthens the total but not the latencies.
    const auto sent = std::chrono::steady_clock::now();
    if (!roundTrip(pipeline, requests[i], answer))
      return failed("an answer is missing or differs from its request");
    trips.push_back(
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - sent).count());
  }
  const double totalNs =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - began).count();
  // Must come before the input is closed: the stages may end after that, and their threads would
  // be missing from /proc.
  const std::vector<ThreadTimes> after = relayTimes();
  double relayNs = 0;
  // For the two cats this adds up stages 0 and 2; stage 1 is the echoing server and stays out.
  for (std::size_t i = 0; i < after.size(); ++i)
    relayNs += static_cast<double>(nanosecondsSince(before[i], after[i]));
  // End of input lets the stages finish. A bad exit status then discards the session, even though
  // all its answers were right.
  pipeline.closeInput();
  for (const StageEnd& end : pipeline.wait())
    if (!end.exitedWithZero()) return failed("a program did not exit with 0");
  return fromLatencies(totalNs, relayNs, trips);
}

/// Requests per second of `sessions` Node sessions at once, each with its own server.
double concurrentThroughput(const Contender& contender, std::size_t sessions,
                            const BenchSettings& settings, std::string& problem) {
  const Command command =
      nodeClient(settings,
                 {"concurrent", std::to_string(kPrimeBytes), std::to_string(settings.userMessages),
                  std::to_string(sessions)},
                 contender.forNode);
  const support::Result<std::string> report =
      runNodeClient(command, settings.childErrorFd, 2 * kStallLimit);
  const std::vector<double> total =
      report ? reportNumbers(*report, "total_ns") : std::vector<double>();
  if (!report || total.size() != 1 || total[0] <= 0) {
    // `problem` is written only on failure, so the caller passes it in empty and tests it, not the
    // returned 0.
    problem = report ? "the Node client's report is incomplete" : report.error().message();
    return 0;
  }
  // Four sessions of 100 requests with a total_ns of 500,000,000 give 400 / 0.5 = 800 requests per
  // second.
  return static_cast<double>(sessions) * settings.userMessages / (total[0] / 1e9);
}

std::string paceName(std::size_t paceMs) {
  return paceMs == 0 ? "back to back" : "one every " + std::to_string(paceMs) + " ms";
}

std::string clientName(Client client) {
  return client == Client::node ? "Node, socketpairs" : "pipes";
}

/// The absolute figures of every session, for whoever wants more than the table's ratios.
class RawFile {
 public:
  // Opens for appending, so successive runs collect in one file, each with its own header line.
  // With an empty path, or when opening fails, `file_` is null and nothing is written.
  explicit RawFile(const std::string& path)
      : file_(path.empty() ? nullptr : std::fopen(path.c_str(), "a")) {
    if (file_ != nullptr)
      std::fputs(
          "# round\tclient\tbytes\tpace_ms\tcontender\ttotal_ms\tmedian_us\tp99_us\t"
          "relay_us_per_request (sessions at once: round\tnode\tbytes\tsessions\tcontender\t"
          "requests_per_s)\n",
          file_);
  }
  ~RawFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  // A copy would close the same FILE a second time.
  RawFile(const RawFile&) = delete;
  RawFile& operator=(const RawFile&) = delete;

  // The first five columns are written either way; a failed session then has its problem in place
  // of the figures, so the round still shows.
  void session(int round, const Case& c, const std::string& contender,
               const SessionFigures& figures) {
    if (file_ == nullptr) return;
    std::fprintf(file_, "%d\t%s\t%zu\t%zu\t%s\t", round, clientName(c.client).c_str(), c.bytes,
                 c.paceMs, contender.c_str());
    if (figures.problem.empty()) {
      std::fprintf(file_, "%.3f\t%.1f\t%.1f\t%.2f\n", figures.totalMs, figures.medianUs,
                   figures.p99Us, figures.relayUsPerRequest);
    } else {
      std::fprintf(file_, "failed: %s\n", figures.problem.c_str());
    }
  }
  // The words "at once" in the fourth column tell these rows from those of single sessions, which
  // hold the pace there.
  void concurrent(int round, std::size_t sessions, const std::string& contender, double rate) {
    if (file_ != nullptr)
      std::fprintf(file_, "%d\tnode\t%zu\t%zu at once\t%s\t%.0f\n", round, kPrimeBytes, sessions,
                   contender.c_str(), rate);
  }

 private:
  std::FILE* file_;
};

}  // namespace

void runUserBench(const BenchSettings& settings) {
  const support::Result<AnswerServer> server = AnswerServer::start(settings);
  // Without a server no session is run: each is recorded as failed with the server's message, and
  // the tables are still printed.
  const std::string url = server ? server->url("/init") : "http://127.0.0.1:9/";
  const Command toolprime = wrapped(settings, {"cat"}, url);
  // The indices below name the contenders by their places here; the rows of many sessions at
  // once take the first kConcurrent of them.
  std::vector<Contender> contenders{
      {"toolprime", toolprime, {toolprime}, {0}},
      {"two cats (ideal relay)",
       {"sh", "-c", "cat | cat | cat"},
       {{"cat"}, {"cat"}, {"cat"}},
       {0, 2}},
      {"no relay", {"cat"}, {{"cat"}}, {}},
      // A relay that keeps to whole lines and does nothing else: what that rule costs.
      {"two line cats",
       {"sh", "-c", "\"$0\" | cat | \"$0\"", settings.lineCat},
       {{settings.lineCat}, {"cat"}, {settings.lineCat}},
       {0, 2}},
  };
  constexpr std::size_t kToolprime = 0, kIdeal = 1, kNoRelay = 2, kLineCats = 3;
  // Also the length of each row of `throughput`, so the contenders read from there must have
  // indices below it.
  constexpr std::size_t kConcurrent = 3;  // all but the line cats

  // The order here is the order of the table: all Node cases, then all pipe cases, each by size
  // and then pace. Two sizes and three paces make 2 × 2 × 3 = 12 cases.
  std::vector<Case> cases;
  for (const Client client : {Client::node, Client::pipes})
    for (const std::size_t bytes : settings.userSizes)
      for (const std::size_t paceMs : settings.userPacesMs)
        cases.push_back({client, bytes, paceMs, std::vector<Figures>(contenders.size())});
  // The pipe client's requests, the same in every round.
  std::vector<std::vector<std::string>> pipeRequests(cases.size());
  // Built before the rounds so that composing text takes no time within a session. Node cases keep
  // an empty list, as that client is given only the size and the count.
  for (std::size_t n = 0; n < cases.size(); ++n)
    if (cases[n].client == Client::pipes)
      for (int i = 0; i < settings.userMessages; ++i)
        pipeRequests[n].push_back(toolCallRequest("m" + std::to_string(i), cases[n].bytes));

  RawFile raw(settings.userRawFile);
  // With rounds as the outer loop, each contender's samples are spread over the whole run, and a
  // spell of load tends to fall on sessions of the same round.
  for (int round = 0; round < settings.rounds; ++round) {
    progress("user: round " + std::to_string(round + 1) + " of " + std::to_string(settings.rounds) +
             ", " + std::to_string(settings.userMessages) + " requests a session");
    for (std::size_t n = 0; n < cases.size(); ++n) {
      Case& c = cases[n];
      const std::vector<std::string>& requests = pipeRequests[n];
      // The contenders take turns in an order that flips every round.
      for (std::size_t k = 0; k < contenders.size(); ++k) {
        // Round 0 runs contenders 0, 1, 2, 3 and round 1 runs 3, 2, 1, 0, so over two rounds their
        // places even out. `i` is the contender itself, so its figures land in its own slot in
        // either order.
        const std::size_t i = round % 2 == 0 ? k : contenders.size() - 1 - k;
        const SessionFigures figures = !server ? failed(server.error().message())
                                       : c.client == Client::node
                                           ? nodeSession(contenders[i], c, settings)
                                           : pipeSession(contenders[i], c, requests, settings);
        raw.session(round, c, contenders[i].name, figures);
        c.figures[i].add(figures);
      }
    }
  }

  // Indexed by session count first, then by contender.
  std::vector<std::vector<Series>> throughput(settings.userSessions.size(),
                                              std::vector<Series>(kConcurrent));
  progress("user: sessions at once, " + std::to_string(settings.rounds) + " rounds");
  for (int round = 0; round < settings.rounds; ++round) {
    for (std::size_t s = 0; s < settings.userSessions.size(); ++s) {
      for (std::size_t k = 0; k < kConcurrent; ++k) {
        // The same flip over the first three alone: 0, 1, 2, then 2, 1, 0, which leaves the ideal
        // relay in the middle.
        const std::size_t i = round % 2 == 0 ? k : kConcurrent - 1 - k;
        // Starts out with the server's message when there is no server, so the check below records
        // a failure although nothing ran.
        std::string problem = server ? "" : server.error().message();
        const double rate = server ? concurrentThroughput(contenders[i], settings.userSessions[s],
                                                          settings, problem)
                                   : 0;
        if (problem.empty()) {
          throughput[s][i].add(rate);
          raw.concurrent(round, settings.userSessions[s], contenders[i].name, rate);
        } else {
          throughput[s][i].fail(problem);
        }
      }
    }
  }

  std::printf(
      "Awaited JSON-RPC tools/call requests, each answered by an echoing `cat`, %d a session "
      "after a first tools/call (toolprime's init request, to a local HTTP server) and the "
      "release that follows it. Ratios "
      "against the ideal relay, `cat` for each direction around the same echoing `cat`, taken "
      "round by round: medians of %d rounds, their spread in brackets. The line cats pass on "
      "each line only once it is whole, as toolprime must, and do nothing else; the last row "
      "of each group holds toolprime against them.\n\n",
      settings.userMessages, settings.rounds);
  printCells({"Requests", "Client", "Contender", "Total time", "Median latency", "p99 latency",
              "Relay processor time per request"});
  printCells({"---", "---", "---", "---", "---", "---", "---"});
  for (const Case& c : cases) {
    const Figures& ideal = c.figures[kIdeal];
    for (std::size_t i = 0; i < contenders.size(); ++i) {
      // The ideal relay is the divisor of the ratios, so a row of its own would only compare it
      // with itself.
      if (i == kIdeal) continue;
      const Figures& f = c.figures[i];
      const bool hasRelay = !contenders[i].relayStages.empty();
      printCells({sizeName(c.bytes) + " requests, " + paceName(c.paceMs), clientName(c.client),
                  contenders[i].name, describeRatio(roundRatios(f.total, ideal.total)),
                  describeRatio(roundRatios(f.median, ideal.median)),
                  describeRatio(roundRatios(f.p99, ideal.p99)),
                  hasRelay ? describeRatio(roundRatios(f.relayTime, ideal.relayTime)) : "–"});
    }
    // Uses the same samples again, now with the line cats as the divisor.
    const Figures& ours = c.figures[kToolprime];
    const Figures& lines = c.figures[kLineCats];
    printCells({sizeName(c.bytes) + " requests, " + paceName(c.paceMs), clientName(c.client),
                "toolprime against two line cats",
                describeRatio(roundRatios(ours.total, lines.total)),
                describeRatio(roundRatios(ours.median, lines.median)),
                describeRatio(roundRatios(ours.p99, lines.p99)),
                describeRatio(roundRatios(ours.relayTime, lines.relayTime))});
  }
  // The blank line ends the Markdown table; without it the next header would read as one more row.
  std::printf("\n");
  printCells({"Sessions at once, " + sizeName(kPrimeBytes) + " awaited requests (Node)",
              "toolprime's throughput / two cats'", "no relay's / two cats'"});
  printCells({"---", "---", "---"});
  for (std::size_t s = 0; s < settings.userSessions.size(); ++s)
    printCells({std::to_string(settings.userSessions[s]),
                describeRatio(roundRatios(throughput[s][kToolprime], throughput[s][kIdeal])),
                describeRatio(roundRatios(throughput[s][kNoRelay], throughput[s][kIdeal]))});
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace bench
