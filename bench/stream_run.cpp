#include "bench/stream_run.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "bench/stream_checker.h"
#include "bench/wait_readable.h"

namespace bench {
namespace {

constexpr std::size_t kReadBytes = 256 * 1024;

/// The point where the lead has passed, told by the reading side to the feeder.
class LeadPassage {
 public:
  void tell() {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (passed_) return;
    passed_ = true;
    at_ = std::chrono::steady_clock::now();
    changed_.notify_all();
  }
  void await() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return passed_; });
  }
  std::chrono::steady_clock::time_point at() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return at_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool passed_ = false;
  std::chrono::steady_clock::time_point at_;
};

/// Writes the stream from `offset` on, up to `end`; stops early when the pipeline stops reading.
void feed(int fd, const ByteStream& input, std::size_t writeBytes, std::size_t offset,
          std::size_t end) {
  while (offset < end) {
    const std::string_view piece = input.pieceAt(offset, std::min(writeBytes, end - offset));
    const ssize_t written = ::write(fd, piece.data(), piece.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return;
    offset += static_cast<std::size_t>(written);
  }
}

/// Reads the output to its end, checking it; once all of it is there, `whenComplete` runs.
/// False when the output stalled: a relay that neither writes nor ends fails its run instead
/// of holding up the suite.
template <class OnProgress, class OnComplete>
bool readAndCheck(int fd, StreamChecker& checker, std::size_t expectedBytes, OnProgress onProgress,
                  OnComplete whenComplete) {
  const std::unique_ptr<char[]> buffer(new char[kReadBytes]);
  bool completed = false;
  for (;;) {
    if (!waitReadable(fd, kStallLimit)) return false;
    const ssize_t got = ::read(fd, buffer.get(), kReadBytes);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    checker.take(std::string_view(buffer.get(), static_cast<std::size_t>(got)));
    onProgress();
    if (!completed && checker.received() >= expectedBytes) {
      completed = true;
      whenComplete();
    }
  }
  if (!completed) whenComplete();
  return true;
}

std::string describeEnding(const StageEnd& end) {
  if (WIFSIGNALED(end.waitStatus))
    return "killed by signal " + std::to_string(WTERMSIG(end.waitStatus));
  return "exit status " + std::to_string(WEXITSTATUS(end.waitStatus));
}

}  // namespace

StreamOutcome runStream(const std::vector<Command>& stages, const ByteStream& input,
                        const ByteStream& expected, const StreamRunOptions& options) {
  StreamOutcome outcome;
  const auto began = std::chrono::steady_clock::now();
  support::Result<Pipeline> pipeline = Pipeline::start(stages, options.errorFd);
  if (!pipeline) {
    outcome.problem = pipeline.error().message();
    return outcome;
  }
  StreamChecker checker(expected);
  LeadPassage lead;
  const bool leadFirst = options.leadOutputBytes > 0;
  {
    const int in = pipeline->input();
    std::thread feeder([&] {
      std::size_t offset = 0;
      if (leadFirst) {
        feed(in, input, options.writeBytes, 0, input.leadBytes());
        lead.await();
        offset = input.leadBytes();
      }
      feed(in, input, options.writeBytes, offset, input.size());
      if (!options.holdInputUntilOutput) pipeline->closeInput();
    });
    const auto onProgress = [&] {
      if (leadFirst && checker.received() >= options.leadOutputBytes) lead.tell();
    };
    const bool ended = readAndCheck(pipeline->output(), checker, expected.size(), onProgress, [&] {
      if (!options.holdInputUntilOutput) return;
      if (options.onOutputComplete && checker.complete()) options.onOutputComplete(*pipeline);
      feeder.join();
      pipeline->closeInput();
    });
    lead.tell();  // a run whose lead never passed goes on to its end and fails its check
    if (!ended) {
      pipeline->killAll();  // so that a feeder stuck in a write gets its error
      outcome.problem = "output stalled for " + std::to_string(kStallLimit.count()) + " s";
    }
    if (feeder.joinable()) feeder.join();
  }
  pipeline->closeOutput();
  outcome.stages = pipeline->wait();
  const auto from = leadFirst ? lead.at() : began;
  outcome.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();

  if (!outcome.problem.empty()) return outcome;
  if (!checker.complete()) {
    outcome.problem = checker.problem();
    return outcome;
  }
  for (std::size_t i = 0; i < outcome.stages.size(); ++i) {
    if (!outcome.stages[i].exitedWithZero()) {
      outcome.problem = stages[i].front() + ": " + describeEnding(outcome.stages[i]);
      break;
    }
  }
  return outcome;
}

}  // namespace bench
