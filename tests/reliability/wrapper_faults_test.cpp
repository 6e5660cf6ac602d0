// Faults around the wrapper, through the built binary: a client that goes away, children that
// die, stop reading or flood, stray signals and too few descriptors. After each, /proc must show
// no zombie and no descriptor beyond the relay's own.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/reliability/process_probe.h"
#include "tests/reliability/random_lines.h"
#include "tests/support/process_harness.h"
#include "tests/toolprime/wrapper.h"

namespace {

using namespace std::chrono_literals;
using reliability::childrenOf;
using reliability::cpuShareOver;
using reliability::openDescriptors;
using testing_support::Finished;
using testing_support::Started;
using toolprime_tests::logMessages;
using toolprime_tests::wrap;

/// A process blocked in a system call uses next to no processor time; one that spins on a
/// failing call uses a whole processor. The bound sits far from both.
constexpr double kIdleShare = 0.3;

pid_t childPidFrom(const std::string& err) {
  const std::size_t at = err.find("(PID ");
  return at == std::string::npos ? -1 : std::stoi(err.substr(at + 5));
}

/// The wrapper while it relays holds its three standard streams, the descriptor its signal
/// watcher reads and its own ends of the two pipes to the child, nothing else.
void expectRelayDescriptorsOnly(pid_t wrapper, std::size_t pipeEnds = 2) {
  const std::vector<reliability::OpenDescriptor> open = openDescriptors(wrapper);
  ASSERT_EQ(open.size(), 4 + pipeEnds);
  std::size_t signalDescriptors = 0;
  for (const reliability::OpenDescriptor& d : open) {
    if (d.fd <= 2) continue;
    if (d.target == "anon_inode:[signalfd]") {
      ++signalDescriptors;
      continue;
    }
    EXPECT_EQ(d.target.rfind("pipe:", 0), 0u) << "descriptor " << d.fd << " is " << d.target;
  }
  EXPECT_EQ(signalDescriptors, 1u);
}

/// Every test runs as the reaper of what the wrapper leaves behind, and ends with no process
/// of its own left: a zombie the wrapper failed to reap would be adopted and show up here.
class WrapperFaultTest : public ::testing::Test {
 protected:
  void SetUp() override { reliability::becomeSubreaper(); }
  void TearDown() override {
    EXPECT_EQ(childrenOf(::getpid()), std::vector<pid_t>{}) << "a process was left behind";
  }

  /// Waits for the wrapper's child, adopted by the test once the wrapper has gone.
  static int reapAdopted(pid_t child) { return reliability::reapChild(child, 20s); }
};

TEST_F(WrapperFaultTest, ClientClosingItsOutputEndsTheWrapperAsBySigpipeAndLeavesTheChild) {
  struct Case {
    const char* name;
    std::vector<std::string> child;
    /// How the child ends by itself once the wrapper has gone: a quiet child sees the end of
    /// its input, a flooding one meets its own broken pipe. Never a signal from the wrapper.
    bool exitsWithZero;
  };
  const std::vector<Case> cases = {
      {"quiet child", {"cat"}, true},
      {"flooding child", {"yes", "a line that the client stops reading"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Started started(wrap(c.child));
    ASSERT_TRUE(started.waitForStderr("started subprocess"));
    const pid_t child = childPidFrom(started.err());
    started.write("first\n");
    ASSERT_GE(started.readStdoutLines(1).size(), 1u);
    started.closeStdout();
    started.write("second\n");
    const testing_support::Ending ending = started.wait();
    EXPECT_FALSE(ending.exited);
    EXPECT_EQ(ending.signal, SIGPIPE);
    EXPECT_EQ(logMessages(started.err()).size(), 1u) << "nothing logged after the start";
    const int status = reapAdopted(child);
    if (c.exitsWithZero) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGPIPE) << status;
    }
  }
}

TEST_F(WrapperFaultTest, ClosedErrorStreamEndsTheWrapperAtItsNextLogLineAfterReapingTheChild) {
  Started started(wrap({"/bin/sh", "-c", "read x; echo \"got $x\"; exit 2"}));
  ASSERT_TRUE(started.waitForStderr("started subprocess"));
  started.closeStderr();
  started.write("go\n");
  EXPECT_EQ(started.readStdoutLines(1), "got go\n");
  started.closeStdin();
  const testing_support::Ending ending = started.wait();
  EXPECT_FALSE(ending.exited);
  EXPECT_EQ(ending.signal, SIGPIPE);
  // The exit line comes after the wait, so the child is gone for good: TearDown finds nothing.
}

TEST_F(WrapperFaultTest, ChildDyingMidLineStillDeliversWhatItOwesWithoutSpinning) {
  Started started(wrap({"/bin/sh", "-c", "printf 'first\\nsecond\\npart'; kill -9 $$"}));
  ASSERT_TRUE(started.waitForStderr("started subprocess"));
  const pid_t wrapper = started.pid();
  EXPECT_EQ(started.readStdoutLines(3), "first\nsecond\npart\n");
  // The client's input is still open, so the wrapper goes on relaying into the dead child's
  // pipe; it must wait in a read, not spin.
  started.write("into the void\n");
  EXPECT_LT(cpuShareOver(wrapper, 1000ms), kIdleShare);
  expectRelayDescriptorsOnly(wrapper);
  Finished done = started.finish();
  EXPECT_TRUE(done.ending.exited);
  EXPECT_EQ(done.ending.code, 255);
  EXPECT_EQ(logMessages(done.err).back(), "[toolprime] subprocess exited with code -1");
}

TEST_F(WrapperFaultTest, ChildClosingItsInputEarlyDoesNotStopAHundredMegabytesFromTheClient) {
  testing_support::TempDir dir;
  const std::string go = dir.path() + "/go";
  Started started(
      wrap({"/bin/sh", "-c",
            "exec 0<&-; echo closed; while [ ! -e " + go + " ]; do sleep 0.02; done; echo after"}));
  ASSERT_TRUE(started.waitForStderr("started subprocess"));
  ASSERT_EQ(started.readStdoutLines(1), "closed\n");
  // Every write into the closed pipe fails; the wrapper must shrug each off and keep reading.
  const std::string line = std::string(65535, 'x') + "\n";
  for (int i = 0; i < 1600; ++i) started.write(line);  // 100 MiB
  expectRelayDescriptorsOnly(started.pid());
  dir.write("go", "");
  EXPECT_EQ(started.readStdoutLines(2), "closed\nafter\n");
  Finished done = started.finish();
  EXPECT_TRUE(done.ending.exited);
  EXPECT_EQ(done.ending.code, 0);
  EXPECT_EQ(logMessages(done.err).size(), 1u) << done.err;
}

TEST_F(WrapperFaultTest, ChildIgnoringTheEndOfItsInputIsWaitedForWithoutSpinning) {
  testing_support::TempDir dir;
  const std::string go = dir.path() + "/go";
  // After its input ends the child keeps writing on cue, then sleeps on as the same process.
  Started started(wrap({"/bin/sh", "-c",
                        "cat; echo 'input ended'; while [ ! -e " + go +
                            " ]; do sleep 0.02; done; echo 'still here'; exec sleep 600"}));
  ASSERT_TRUE(started.waitForStderr("started subprocess"));
  const pid_t wrapper = started.pid();
  const pid_t child = childPidFrom(started.err());
  started.write("a\n");
  started.closeStdin();
  EXPECT_EQ(started.readStdoutLines(2), "a\ninput ended\n");
  dir.write("go", "");
  EXPECT_EQ(started.readStdoutLines(3), "a\ninput ended\nstill here\n");
  EXPECT_LT(cpuShareOver(wrapper, 1000ms), kIdleShare);
  EXPECT_EQ(reliability::processState(wrapper) == 'Z', false) << "the wrapper waits on";
  expectRelayDescriptorsOnly(wrapper, 1);  // the input pipe has been closed
  ::kill(child, SIGKILL);
  Finished done = started.finish();
  EXPECT_EQ(done.ending.code, 255);
  EXPECT_EQ(logMessages(done.err).back(), "[toolprime] subprocess exited with code -1");
}

TEST_F(WrapperFaultTest, FloodingChildAndSlowClientLoseNothing) {
  constexpr int kLines = 200000;
  Started wrapper(wrap({"awk", "BEGIN { for (i = 0; i < " + std::to_string(kLines) +
                                   "; i++) printf \"%08d %092d\\n\", i, i }"}));
  // The client reads nothing for a while: the pipes fill and the wrapper must block, not spin
  // and not gather the child's output in memory.
  std::this_thread::sleep_for(200ms);
#ifndef __SANITIZE_THREAD__  // ThreadSanitizer's shadow grows with every page the wrapper touches
  const std::size_t before = reliability::residentBytes(wrapper.pid());
  EXPECT_LT(cpuShareOver(wrapper.pid(), 1000ms), kIdleShare);
  EXPECT_LT(reliability::residentBytes(wrapper.pid()), before + (4u << 20));
#else
  EXPECT_LT(cpuShareOver(wrapper.pid(), 1000ms), kIdleShare);
#endif
  // Then it reads in small pieces, pausing now and then, and checks every line in order.
  std::string pending;
  int received = 0;
  int firstWrong = -1;
  int reads = 0;
  const auto checkLines = [&](std::string_view piece) {
    pending.append(piece);
    std::size_t start = 0;
    for (std::size_t lf; (lf = pending.find('\n', start)) != std::string::npos; start = lf + 1) {
      char expected[128];
      std::snprintf(expected, sizeof expected, "%08d %092d", received, received);
      if (pending.compare(start, lf - start, expected) != 0 && firstWrong < 0)
        firstWrong = received;
      ++received;
    }
    pending.erase(0, start);
    if (reads++ % 64 == 0) std::this_thread::sleep_for(1ms);
    if (received == kLines) wrapper.closeStdin();  // the client is done; the wrapper may end
    return true;
  };
  EXPECT_TRUE(wrapper.streamStdout(checkLines, 4096)) << "the output stalled";
  EXPECT_EQ(received, kLines);
  EXPECT_EQ(firstWrong, -1) << "first line lost, changed or out of order";
  EXPECT_TRUE(pending.empty());
  const testing_support::Ending ending = wrapper.finish().ending;
  EXPECT_TRUE(ending.exited);
  EXPECT_EQ(ending.code, 0);
}

TEST_F(WrapperFaultTest, IgnoredSignalsInBurstsNeverBreakTheRelay) {
  Started wrapper(wrap({"cat"}));
  std::atomic<bool> done = false;
  std::size_t sent = 0;
  // Bursts of signals whose default is to be ignored, while lines flow both ways.
  std::thread signaller([&] {
    const int signals[] = {SIGCHLD, SIGWINCH, SIGURG};
    for (int burst = 0; !done && burst < 200000; ++burst) {
      for (int i = 0; i < 50; ++i) ::kill(wrapper.pid(), signals[i % 3]);
      std::this_thread::sleep_for(100us);
      ++sent;
    }
  });
  std::thread writer([&] {
    reliability::RandomLines lines(7, 256 * 1024);
    for (int i = 0; i < 20000; ++i) {
      const std::string_view line = lines.next();
      if (!wrapper.write(line) || !wrapper.write("\n")) break;
    }
    wrapper.closeStdin();
  });
  reliability::RandomLines expected(7, 256 * 1024);
  std::string pending;
  int received = 0;
  bool intact = true;
  const auto checkLines = [&](std::string_view piece) {
    pending.append(piece);
    std::size_t start = 0;
    for (std::size_t lf; (lf = pending.find('\n', start)) != std::string::npos; start = lf + 1) {
      if (std::string_view(pending).substr(start, lf - start) != expected.next()) intact = false;
      ++received;
    }
    pending.erase(0, start);
    return true;
  };
  EXPECT_TRUE(wrapper.streamStdout(checkLines)) << "the output stalled";
  done = true;
  writer.join();
  signaller.join();
  EXPECT_TRUE(intact);
  EXPECT_EQ(received, 20000);
  EXPECT_TRUE(pending.empty());
  EXPECT_GT(sent, 0u);
  const testing_support::Ending ending = wrapper.finish().ending;
  EXPECT_TRUE(ending.exited);
  EXPECT_EQ(ending.code, 0);
}

TEST_F(WrapperFaultTest, TooFewDescriptorsAreReportedAndNoChildIsStarted) {
  struct Case {
    const char* name;
    int limit;
    std::string message;  // empty: the wrapper runs normally
  };
  // Standard streams take 0 to 2 and the signal watcher's descriptor 3; each pipe takes two
  // more, so the relay needs eight at most. (With three, the dynamic loader has no room to open
  // the C library, so the watcher's own failure cannot be reached this way.)
  const std::vector<Case> cases = {
      {"no room for the first pipe", 5, "[toolprime] creating stdin pipe: too many open files"},
      {"no room for the second pipe", 7, "[toolprime] creating stdout pipe: too many open files"},
      {"just enough", 8, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = {
        "/bin/sh", "-c", "ulimit -n " + std::to_string(c.limit) + "; exec \"$@\"", "sh"};
    for (const std::string& word : wrap({"cat"})) argv.push_back(word);
    Finished done = testing_support::run(argv, "line\n");
    const std::vector<std::string> messages = logMessages(done.err);
    if (c.message.empty()) {
      EXPECT_EQ(done.out, "line\n");
      EXPECT_EQ(done.ending.code, 0);
    } else {
      EXPECT_EQ(messages, std::vector<std::string>{c.message});
      EXPECT_EQ(done.ending.code, 1);
      EXPECT_EQ(done.out, "");
    }
  }
}

TEST_F(WrapperFaultTest, SignalWatcherThatCannotStartIsReportedAndNoChildIsStarted) {
  struct Case {
    const char* call;  // made to fail
    const char* error;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"signalfd4", "24", "[toolprime] starting signal watcher: too many open files"},
      {"clone3", "11", "[toolprime] starting signal watcher: resource temporarily unavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    testing_support::TempDir dir;
    const std::string marker = dir.path() + "/started";
    std::vector<std::string> argv = {FAILING_SYSCALL_BIN, c.call, c.error};
    for (const std::string& word : wrap({"/bin/sh", "-c", "touch " + marker + "; cat"})) {
      argv.push_back(word);
    }
    Finished done = testing_support::run(argv, "line\n");
    EXPECT_EQ(logMessages(done.err), std::vector<std::string>{c.message});
    EXPECT_EQ(done.ending.code, 1);
    EXPECT_EQ(done.out, "");
    EXPECT_FALSE(std::filesystem::exists(marker)) << "a child was started";
  }
}

}  // namespace
