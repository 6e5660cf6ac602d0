/*
 * Times one-line echoes through four long-lived pipelines and compares the first with the other
 * three. Each Echoer is started and warmed up, then takes timed batches in turn with the others,
 * and is closed and reaped before the rows are printed. The first problem an Echoer meets stays in
 * its problem field, which stops its further trips and replaces its figures in the table.
 */
#include "bench/latency_bench.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "bench/byte_stream.h"
#include "bench/pipeline.h"
#include "bench/results_table.h"
#include "bench/round_trip.h"

namespace bench {
namespace {

constexpr int kBatchTrips = 500;
constexpr int kWarmUpTrips = 200;

/// One running echo path and what its round trips took.
struct Echoer {
  std::string name;
  std::vector<Command> stages;
  std::optional<support::Result<Pipeline>> pipeline;
  std::vector<double> trips;  // microseconds
  std::vector<double> batchMedians;
  std::vector<double> batchP99s;
  std::string problem;
};

/// Runs `count` round trips with lines from `lines`; records them unless `record` is false.
void runTrips(Echoer& echoer, const ByteStream& lines, int count, bool record) {
  if (!echoer.problem.empty()) return;
  const std::size_t lineBytes = lines.lineBytes();
  const std::size_t lineCount = lines.size() / lineBytes;
  // Sized before the clock starts, so roundTrip has no need to grow it inside a timed interval.
  std::vector<char> echo(lineBytes * 2);
  std::vector<double> batch;
  for (int i = 0; i < count; ++i) {
    const std::string_view line = lines.pieceAt(
        (echoer.trips.size() + static_cast<std::size_t>(i)) % lineCount * lineBytes, lineBytes);
    const auto began = std::chrono::steady_clock::now();
    if (!roundTrip(**echoer.pipeline, line, echo)) {
      echoer.problem = "echo missing or wrong";
      return;
    }
    batch.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - began)
            .count());
  }
  if (!record) return;
  // Reached only by a complete batch; a failed trip returns earlier and drops the times gathered
  // so far in its batch.
  echoer.trips.insert(echoer.trips.end(), batch.begin(), batch.end());
  echoer.batchMedians.push_back(summarize(batch).median);
  echoer.batchP99s.push_back(percentile(batch, 0.99));
}

void start(Echoer& echoer, int errorFd) {
  // Pipeline has no move assignment, so the result is constructed in place.
  echoer.pipeline.emplace(Pipeline::start(echoer.stages, errorFd));
  if (!*echoer.pipeline) echoer.problem = echoer.pipeline->error().message();
}

void finish(Echoer& echoer) {
  if (!echoer.pipeline || !*echoer.pipeline) return;
  Pipeline& pipeline = **echoer.pipeline;
  // End of input is what lets cat and the relays exit; wait would block on them while it stayed
  // open.
  pipeline.closeInput();
  for (const StageEnd& end : pipeline.wait()) {
    if (echoer.problem.empty() && !end.exitedWithZero()) echoer.problem = "did not exit with 0";
  }
}

Measured medianOf(const Echoer& echoer) {
  if (!echoer.problem.empty()) return {{}, echoer.problem};
  const Summary batches = summarize(echoer.batchMedians);
  // The median covers all trips, while the range shows how the medians of the batches varied.
  return {{summarize(echoer.trips).median, batches.min, batches.max}, {}};
}

Measured p99Of(const Echoer& echoer) {
  if (!echoer.problem.empty()) return {{}, echoer.problem};
  const Summary batches = summarize(echoer.batchP99s);
  return {{percentile(echoer.trips, 0.99), batches.min, batches.max}, {}};
}

}  // namespace

void runLatencyBench(const BenchSettings& settings) {
  const std::size_t lineBytes = settings.latencyLineBytes;
  const ByteStream lines = ByteStream::lines(LineKind::plain, lineBytes, lineBytes * 4096);
  // The ideal relay: one cat for each direction around the same echoing cat, the same four
  // pipe hops that toolprime's path has.
  std::vector<Echoer> echoers(4);
  echoers[0].name = "toolprime";
  echoers[0].stages = {wrapped(settings, {"cat"})};
  echoers[1].name = "ideal relay: cat, echoing cat, cat";
  echoers[1].stages = {{"cat"}, {"cat"}, {"cat"}};
  echoers[2].name = "cat driven directly";
  echoers[2].stages = {{"cat"}};
  echoers[3].name = "socat - EXEC:cat";
  echoers[3].stages = {socatAround({"cat"})};

  progress("latency: " + std::to_string(settings.latencyTrips) + " round trips each");
  for (Echoer& echoer : echoers) {
    start(echoer, settings.childErrorFd);
    runTrips(echoer, lines, kWarmUpTrips, false);
  }
  // Batches of each echoer take turns, so that a busy moment of the machine hits all of them.
  for (int done = 0; done < settings.latencyTrips; done += kBatchTrips) {
    // The last batch takes the remainder: 1200 trips run as 500, 500 and 200.
    const int count = std::min(kBatchTrips, settings.latencyTrips - done);
    for (Echoer& echoer : echoers) runTrips(echoer, lines, count, true);
  }
  for (Echoer& echoer : echoers) finish(echoer);

  const std::string figure = "round trip of one " + sizeName(lineBytes) + " line";
  for (std::size_t i = 1; i < echoers.size(); ++i) {
    // Targets go by position in echoers, so a reordered list needs these indices changed with it.
    const Target target = i == 1 ? ratioAtMost(1.1) : i == 3 ? ratioAtMost(1.0) : noTarget();
    printRow(figure + ", median", "µs", medianOf(echoers[0]), echoers[i].name, medianOf(echoers[i]),
             target);
  }
  for (std::size_t i = 1; i < echoers.size(); ++i)
    printRow(figure + ", p99", "µs", p99Of(echoers[0]), echoers[i].name, p99Of(echoers[i]),
             i == 1 ? ratioAtMost(1.1) : noTarget());
}

}  // namespace bench
