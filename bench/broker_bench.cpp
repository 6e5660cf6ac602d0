/*
 * Times short client runs that fetch one credential and compares them with git's cache daemon. A
 * test broker is started and the credential is stored in the cache; then the cache client, the
 * helper and the probe take turns, so that drift in the machine's speed touches them alike.
 * Instruction counts follow, and the daemon is told to exit before the rows are printed. Each
 * client has its own Series, and a problem recorded there also decides which later steps run.
 */
#include "bench/broker_bench.h"

#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "bench/instruction_count.h"
#include "bench/results_table.h"
#include "bench/stream_run.h"

namespace bench {
namespace {

// Input for both the helper and the cache client; the blank line ends the credential description.
const char* const kRequest = "protocol=https\nhost=example.test\n\n";
const char* const kStoreInput =
    "protocol=https\nhost=example.test\nusername=bench\npassword=secret\n\n";
const char* const kAnswer = "protocol=https\nhost=example.test\nusername=bench\npassword=secret\n";
/// What `git credential-cache get` answers for the stored credential.
const char* const kCacheAnswer = "username=bench\npassword=secret\n";
// What the test broker is told to reply. The probe's expected output below has the same fields in
// another order, and the two must not be merged, since output is compared as exact bytes.
const char* const kBrokerReply = R"({"username":"bench","password":"secret"})"
                                 "\n";
const char* const kProbeOutput = R"({"password":"secret","username":"bench"})"
                                 "\n";

/// The helper serves only a parent whose command name is "git"; the driver takes that name
/// while it starts the helper, so that nothing else stands between them.
class CommandName {
 public:
  // prctl acts on the calling thread, so the helper has to be started from the thread that built
  // this object. The old name is saved first for the destructor to put back.
  explicit CommandName(const char* name) {
    ::prctl(PR_GET_NAME, saved_);
    ::prctl(PR_SET_NAME, name);
  }
  ~CommandName() { ::prctl(PR_SET_NAME, saved_); }
  // A copy would set the saved name a second time, at the end of its own life.
  CommandName(const CommandName&) = delete;
  CommandName& operator=(const CommandName&) = delete;

 private:
  // The kernel writes at most 16 bytes here, the terminating zero included.
  char saved_[17] = {};
};

/// A fresh directory for the cache daemon's socket and the broker's ready file.
class ScratchDir {
 public:
  // mkdtemp fills in the pattern's X characters in place. If it fails, path_ stays empty, which
  // runBrokerBench checks and the destructor takes as nothing to remove.
  ScratchDir() {
    char pattern[] = "/tmp/bench-broker-XXXXXX";
    if (::mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  ~ScratchDir() {
    // The overload with an error code is used so that a failed removal does not throw out of the
    // destructor.
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Polls 600 times, 50 ms apart, so it gives up after about 30 seconds.
bool waitForFile(const std::string& path) {
  for (int i = 0; i < 600; ++i) {
    if (std::filesystem::exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// One checked run gives one sample in milliseconds: 0.0042 s is added as 4.2. A run with a problem
// fails the series and adds no sample.
void runOnce(Series& series, const Command& command, const std::string& input,
             const std::string& expected, int errorFd) {
  StreamRunOptions options;
  options.errorFd = errorFd;
  const StreamOutcome outcome =
      runStream({command}, ByteStream::text(input), ByteStream::text(expected), options);
  if (!outcome.problem.empty()) {
    series.fail(outcome.problem);
    return;
  }
  series.add(outcome.seconds * 1e3);
}

}  // namespace

void runBrokerBench(const BenchSettings& settings) {
  // Declared before the broker and so destroyed after it: the directory outlasts the Pipeline
  // object that uses it.
  ScratchDir scratch;
  const std::string ready = scratch.path() + "/broker-ready";
  const std::string cacheSocket = scratch.path() + "/cache-socket";
  support::Result<Pipeline> broker =
      Pipeline::start({{"python3", settings.testBroker, "--reply", kBrokerReply, "--connections",
                        "0", "--ready-file", ready}},
                      settings.childErrorFd);
  Series helper, probe, cache;
  // The order of the tests matters: the wait for the ready file, up to 30 seconds, is reached only
  // when there is a directory and the broker has started. A failure is recorded in helper, whose
  // problem keeps the timed loop below from running.
  if (scratch.path().empty() || !broker || !waitForFile(ready)) {
    helper.fail("the test broker did not start (is the broker's name taken?)");
  }

  // Store the credential, which starts git's cache daemon on its own socket.
  const Command store{"git",      "credential-cache", "--timeout", "3600",
                      "--socket", cacheSocket,        "store"};
  // Serves only to learn whether storing worked; its time is not printed. A problem is passed on
  // to cache, which then skips its runs while the helper and the probe go on.
  Series stored;
  runOnce(stored, store, kStoreInput, "", settings.childErrorFd);
  const Command get{"git", "credential-cache", "--socket", cacheSocket, "get"};
  if (!stored.problem.empty()) cache.fail("storing in git's cache: " + stored.problem);

  progress("broker clients: " + std::to_string(settings.brokerRuns) + " runs each");
  const Command helperGet{settings.credentialHelper, "get"};
  const Command probeRun{settings.brokerProbe};
  // The first problem of the helper ends the loop for all three clients, while one of the cache
  // client only leaves out its own further runs.
  for (int run = 0; run < settings.brokerRuns && helper.problem.empty(); ++run) {
    if (cache.problem.empty()) runOnce(cache, get, kRequest, kCacheAnswer, settings.childErrorFd);
    {
      // The inner block gives the driver its own name back before the probe starts, so only the
      // helper sees a parent called git.
      const CommandName asGit("git");
      runOnce(helper, helperGet, kRequest, kAnswer, settings.childErrorFd);
    }
    runOnce(probe, probeRun, "", kProbeOutput, settings.childErrorFd);
  }
  progress("broker clients: instruction counts under callgrind");
  Series helperInstructions, probeInstructions, cacheInstructions;
  // Clients are counted only if their timed runs had no problem; the probe's count hangs on the
  // helper's series, not on its own.
  if (helper.problem.empty()) {
    {
      const CommandName asGit("git");
      countInstructions(helperInstructions, helperGet, ByteStream::text(kRequest),
                        ByteStream::text(kAnswer));
    }
    countInstructions(probeInstructions, probeRun, ByteStream::text(""),
                      ByteStream::text(kProbeOutput));
  }
  if (cache.problem.empty())
    countInstructions(cacheInstructions, get, ByteStream::text(kRequest),
                      ByteStream::text(kCacheAnswer));
  // Ends the daemon, which could otherwise live on for the 3600 seconds given at the store, while
  // its socket's directory still exists. The outcome is not looked at.
  Series stopped;
  runOnce(stopped, {"git", "credential-cache", "--socket", cacheSocket, "exit"}, "", "",
          settings.childErrorFd);

  const std::string anchor = "git credential-cache get (cache daemon)";
  // Only the helper has a target, at most the cache client's figure; the probe's rows are there
  // for information.
  printRow("credential helper get, whole run, test broker", "ms", measured(helper), anchor,
           measured(cache), ratioAtMost(1.0));
  printRow("broker probe, whole run, test broker", "ms", measured(probe), anchor, measured(cache),
           noTarget());
  printRow("credential helper get, instructions (callgrind)", "M", measured(helperInstructions),
           anchor, measured(cacheInstructions), ratioAtMost(1.0));
  printRow("broker probe, instructions (callgrind)", "M", measured(probeInstructions), anchor,
           measured(cacheInstructions), noTarget());
}

}  // namespace bench
