// Faults around the wrapper, through the built binary: a client that goes away, children that
// die, stop reading or flood, stray signals, too few descriptors, odd standard streams and too
// little memory. After each, /proc must show no zombie and no descriptor beyond the relay's own.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/harness/process_harness.h"
#include "tests/reliability/process_probe.h"
#include "tests/reliability/random_lines.h"
#include "tests/toolprime/wrapper.h"

namespace {

using namespace std::chrono_literals;
using harness::Finished;
using harness::Started;
using reliability::childrenOf;
using reliability::cpuShareOver;
using reliability::openDescriptors;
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

/// Checks a stream, as it arrives piece by piece, against the lines it must hold in order:
/// counts the lines and notes the first that differs from `line(i)` for its number i. It
/// pauses for a millisecond once every `pauseEvery` pieces, so that the sender's pipe fills.
class OrderedLines {
 public:
  OrderedLines(std::string (*line)(int), int pauseEvery) : line_(line), pauseEvery_(pauseEvery) {}

  void take(std::string_view piece) {
    pending_.append(piece);
    std::size_t start = 0;
    for (std::size_t lf; (lf = pending_.find('\n', start)) != std::string::npos; start = lf + 1) {
      if (pending_.compare(start, lf - start, line_(received_)) != 0 && firstWrong_ < 0)
        firstWrong_ = received_;
      ++received_;
    }
    pending_.erase(0, start);
    if (pieces_++ % pauseEvery_ == 0) std::this_thread::sleep_for(1ms);
  }

  int received() const { return received_; }
  /// The number of the first wrong line, -1 while there is none.
  int firstWrong() const { return firstWrong_; }
  /// What came after the last line feed.
  const std::string& pending() const { return pending_; }

 private:
  std::string (*line_)(int);
  int pauseEvery_;
  std::string pending_;
  int received_ = 0;
  int firstWrong_ = -1;
  int pieces_ = 0;
};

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
    const harness::Ending ending = started.wait();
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
  const harness::Ending ending = started.wait();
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
  // Lines of 64 KiB fit the pipe into the child; lines of 3 MiB do not.
  for (const std::size_t lineSize : {std::size_t{65536}, std::size_t{3} << 20}) {
    SCOPED_TRACE("lines of " + std::to_string(lineSize) + " bytes");
    harness::TempDir dir;
    const std::string go = dir.path() + "/go";
    Started started(wrap(
        {"/bin/sh", "-c",
         "exec 0<&-; echo closed; while [ ! -e " + go + " ]; do sleep 0.02; done; echo after"}));
    ASSERT_TRUE(started.waitForStderr("started subprocess"));
    ASSERT_EQ(started.readStdoutLines(1), "closed\n");
    // Every write into the closed pipe fails; the wrapper must shrug each off and keep reading.
    const std::string line = std::string(lineSize - 1, 'x') + "\n";
    for (std::size_t sent = 0; sent < (100u << 20); sent += lineSize) started.write(line);
    expectRelayDescriptorsOnly(started.pid());
    dir.write("go", "");
    EXPECT_EQ(started.readStdoutLines(2), "closed\nafter\n");
    Finished done = started.finish();
    EXPECT_TRUE(done.ending.exited);
    EXPECT_EQ(done.ending.code, 0);
    EXPECT_EQ(logMessages(done.err).size(), 1u) << done.err;
  }
}

TEST_F(WrapperFaultTest, ChildIgnoringTheEndOfItsInputIsWaitedForWithoutSpinning) {
  harness::TempDir dir;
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

/// Line `i` of the flooding child's output: its number twice, padded with zeros to 8 and 92
/// digits.
std::string paddedLine(int i) {
  char line[128];
  std::snprintf(line, sizeof line, "%08d %092d", i, i);
  return line;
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
  OrderedLines lines(paddedLine, 64);
  const auto checkLines = [&](std::string_view piece) {
    lines.take(piece);
    if (lines.received() == kLines) wrapper.closeStdin();  // the client is done; it may end
    return true;
  };
  EXPECT_TRUE(wrapper.streamStdout(checkLines, 4096)) << "the output stalled";
  EXPECT_EQ(lines.received(), kLines);
  EXPECT_EQ(lines.firstWrong(), -1) << "first line lost, changed or out of order";
  EXPECT_TRUE(lines.pending().empty());
  const harness::Ending ending = wrapper.finish().ending;
  EXPECT_TRUE(ending.exited);
  EXPECT_EQ(ending.code, 0);
}

TEST_F(WrapperFaultTest, SigtermAfterTheChildHasExitedEndsTheWrapperByTheSignalEveryTime) {
  // The child exits with 3 while the client's input stays open; the signal comes once the
  // child has exited, and the input ends later or at once after it. Either way the signal
  // ends the wrapper, with its line and status 0, however the threads meet.
  struct Case {
    const char* name;
    bool inputEndsAtOnce;
  };
  for (const Case c : {Case{"input stays open", false}, Case{"input ends at once", true}}) {
    for (int round = 0; round < 10; ++round) {
      SCOPED_TRACE(testing::Message() << c.name << ", round " << round);
      Started wrapper(wrap({"/bin/sh", "-c", "exit 3"}));
      ASSERT_TRUE(wrapper.waitForStderr("started subprocess"));
      const pid_t child = childPidFrom(wrapper.err());
      for (int i = 0; i < 2000 && reliability::processState(child) != 'Z'; ++i)
        std::this_thread::sleep_for(5ms);
      ASSERT_EQ(reliability::processState(child), 'Z') << "the child has exited, not yet reaped";
      wrapper.kill(SIGTERM);
      if (c.inputEndsAtOnce) {
        wrapper.closeStdin();
      } else {
        ASSERT_TRUE(wrapper.waitForStderr("received signal")) << wrapper.err();
      }
      const Finished done = wrapper.finish();
      EXPECT_TRUE(done.ending.exited);
      EXPECT_EQ(done.ending.code, 0) << "the signal counts, not the child's status";
      EXPECT_EQ(logMessages(done.err).back(), "[toolprime] received signal: terminated, exiting")
          << done.err;
      // The wrapper left its child unreaped; this process, its reaper, takes it.
      reliability::reapChild(child, 10s);
    }
  }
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
  const harness::Ending ending = wrapper.finish().ending;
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
    Finished done = harness::run(argv, "line\n");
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
    harness::TempDir dir;
    const std::string marker = dir.path() + "/started";
    std::vector<std::string> argv = {FAILING_SYSCALL_BIN, c.call, c.error};
    for (const std::string& word : wrap({"/bin/sh", "-c", "touch " + marker + "; cat"})) {
      argv.push_back(word);
    }
    Finished done = harness::run(argv, "line\n");
    EXPECT_EQ(logMessages(done.err), std::vector<std::string>{c.message});
    EXPECT_EQ(done.ending.code, 1);
    EXPECT_EQ(done.out, "");
    EXPECT_FALSE(std::filesystem::exists(marker)) << "a child was started";
  }
}

/// Line `i` of a stream mixing short lines with lines longer than a pipe holds; numbered, so
/// that a lost, cut or merged line shows.
std::string mixedLine(int i) {
  const std::size_t size = i % 20 == 7 ? 100000 : 1 + i % 50;
  return std::to_string(i) + " " + std::string(size, static_cast<char>('a' + i % 26));
}

TEST_F(WrapperFaultTest, NonBlockingStandardStreamsAreWaitedOnAndLoseNoLine) {
  constexpr int kLines = 2000;
  struct Case {
    const char* name;
    const char* descriptors;  // made non-blocking before the wrapper starts
  };
  const std::vector<Case> cases = {
      {"standard input", "0"}, {"standard output", "1"}, {"all three", "0,1,2"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = {START_NONBLOCKING_BIN, c.descriptors};
    for (const std::string& word : wrap({"cat"})) argv.push_back(word);
    Started wrapper(argv);
    // The client writes in bursts, so the wrapper's input runs empty in between ...
    std::thread writer([&] {
      for (int i = 0; i < kLines; ++i) {
        if (i % 100 == 0) std::this_thread::sleep_for(20ms);
        if (!wrapper.write(mixedLine(i) + "\n")) break;
      }
      wrapper.closeStdin();
    });
    // ... and reads in small pieces with pauses, so the wrapper's output runs full.
    OrderedLines lines(mixedLine, 16);
    const auto checkLines = [&](std::string_view piece) {
      lines.take(piece);
      return true;
    };
    EXPECT_TRUE(wrapper.streamStdout(checkLines, 4096)) << "the output stalled";
    writer.join();
    EXPECT_EQ(lines.received(), kLines);
    EXPECT_EQ(lines.firstWrong(), -1) << "first line lost, cut, merged or out of order";
    EXPECT_TRUE(lines.pending().empty());
    const Finished done = wrapper.finish();
    EXPECT_TRUE(done.ending.exited);
    EXPECT_EQ(done.ending.code, 0);
    EXPECT_EQ(logMessages(done.err).size(), 1u) << done.err;
  }
}

TEST_F(WrapperFaultTest, StandardDescriptorsClosedAtStartAreTakenByNothingOfTheWrapper) {
  struct Case {
    const char* name;
    const char* closing;  // shell redirections that close descriptors before the exec
    bool inputOpen;
    bool errorOpen;
  };
  // With them closed, the wrapper's own pipes or signal descriptor would take these numbers:
  // its log line would go into the child's input, or its input would be the signal descriptor.
  const std::vector<Case> cases = {
      {"standard input", "<&-", false, true},
      {"standard error", "2>&-", true, false},
      {"output and error", ">&- 2>&-", true, false},
      {"all three", "<&- >&- 2>&-", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness::TempDir dir;
    const std::string received = dir.path() + "/received";
    std::vector<std::string> argv = {"/bin/sh", "-c", std::string("exec \"$@\" ") + c.closing,
                                     "sh"};
    for (const std::string& word : wrap({"/bin/sh", "-c", "cat > " + received}))
      argv.push_back(word);
    const std::string input = c.inputOpen ? "the only line\n" : "";
    const Finished done = harness::run(argv, input, {}, 20s);
    EXPECT_TRUE(done.ending.exited && done.ending.code == 0) << done.err;
    EXPECT_EQ(harness::readFile(received), input) << "the child's input holds the client's";
    if (c.errorOpen) {
      EXPECT_EQ(logMessages(done.err).size(), 1u) << done.err;
      EXPECT_NE(done.err.find("started subprocess"), std::string::npos) << done.err;
    }
  }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

TEST_F(WrapperFaultTest, AtEveryAddressSpaceLimitTheWrapperRelaysOrSaysWhyNot) {
  if (kSanitized) GTEST_SKIP() << "sanitizers reserve more address space than any limit here";
  // From too little to load the program to plenty: at each limit the wrapper either relays the
  // line or ends with status 1 and a fatal line naming its step (or the loader says why it could
  // not start it); never a crash, never a silent success. Somewhere in the range the two line
  // buffers are what does not fit.
  bool buffersRefused = false;
  for (int kib = 4096; kib <= 32768; kib += 256) {
    SCOPED_TRACE("address space limit " + std::to_string(kib) + " KiB");
    std::vector<std::string> argv = {"/bin/sh", "-c",
                                     "ulimit -v " + std::to_string(kib) + "; exec \"$@\"", "sh"};
    for (const std::string& word : wrap({"cat"})) argv.push_back(word);
    const Finished done = harness::run(argv, "line\n", {}, 20s);
    // Whatever a wrapper that failed may have left behind is reaped here, not by the next case.
    for (const pid_t left : childrenOf(::getpid())) reapAdopted(left);
    ASSERT_TRUE(done.ending.exited) << "signal " << done.ending.signal << ": " << done.err;
    const std::vector<std::string> messages = logMessages(done.err);
    if (done.ending.code == 0) {
      EXPECT_EQ(done.out, "line\n");
      continue;
    }
    // Below some limit the dynamic loader cannot map the program's libraries, and says so.
    if (done.ending.code == 127 &&
        done.err.find(": error while loading shared libraries: ") != std::string::npos) {
      EXPECT_EQ(done.out, "");
      continue;
    }
    EXPECT_EQ(done.ending.code, 1);
    EXPECT_EQ(done.out, "");
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().rfind("[toolprime] ", 0), 0u) << done.err;
    if (messages.back() == "[toolprime] allocating line buffers: cannot allocate memory") {
      buffersRefused = true;
      EXPECT_EQ(messages.size(), 1u) << "no child is started: " << done.err;
    }
  }
  EXPECT_TRUE(buffersRefused) << "no limit left too little room for just the line buffers";
}

/// Waits until the process runs `count` threads (the wrapper's copier has started).
void waitForThreads(pid_t pid, std::size_t count) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (int i = 0; i < 2000; ++i) {
    std::size_t running = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(tasks)) ++running;
    if (running >= count) return;
    std::this_thread::sleep_for(5ms);
  }
  ADD_FAILURE() << "the process never ran " << count << " threads";
}

/// Caps the address space of a running process just above what it has mapped now: from here
/// on no buffer of it can grow by a mebibyte.
void capAddressSpace(pid_t pid) {
  std::size_t mappedKib = 0;
  for (const std::string& line :
       harness::splitLines(harness::readFile("/proc/" + std::to_string(pid) + "/status")))
    if (line.rfind("VmSize:", 0) == 0) mappedKib = std::stoul(line.substr(7));
  ASSERT_GT(mappedKib, 0u);
  const rlimit limit{(mappedKib + 512) * 1024, (mappedKib + 512) * 1024};
  ASSERT_EQ(::prlimit(pid, RLIMIT_AS, &limit, nullptr), 0);
}

TEST_F(WrapperFaultTest, BufferThatCannotGrowEndsItsDirectionWithALogLineAndStatusOne) {
  if (kSanitized) GTEST_SKIP() << "sanitizers map memory of their own beside the wrapper's";
  const std::string longLine = std::string(5000000, 'x') + "\n";
  struct Case {
    const char* name;
    std::string child;  // waits for the file "go" in its working directory
    std::string clientInput;
    std::string expectedOutput;
    std::string logged;
  };
  const std::vector<Case> cases = {
      // The child writes on after the long line, more than a pipe holds: it must be drained.
      {"child to client",
       "head -c 5000000 /dev/zero | tr '\\0' x; echo; yes after | head -n 200000", "", "",
       "[toolprime] relaying subprocess output: growing line buffer: cannot allocate memory"},
      {"client to child", "cat", "first\n" + longLine + "last\n", "first\n",
       "[toolprime] relaying standard input: growing line buffer: cannot allocate memory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    harness::TempDir dir;
    harness::StartOptions options;
    options.workingDirectory = dir.path();
    Started started(wrap({"/bin/sh", "-c", "while [ ! -e go ]; do sleep 0.01; done; " + c.child}),
                    options);
    ASSERT_TRUE(started.waitForStderr("started subprocess"));
    waitForThreads(started.pid(), 3);  // main, signal watcher, copier
    capAddressSpace(started.pid());
    dir.write("go", "");
    // The wrapper stops reading the long line; the rest of it fails to go in once it has gone.
    (void)started.write(c.clientInput);
    const Finished done = started.finish(30s);
    EXPECT_FALSE(done.ending.timedOut) << "the wrapper hung";
    EXPECT_EQ(done.out, c.expectedOutput);
    EXPECT_EQ(
        logMessages(done.err),
        (std::vector<std::string>{logMessages(done.err).front(), c.logged,
                                  "[toolprime] relaying: lines were lost for want of memory"}))
        << done.err;
    EXPECT_EQ(done.ending.code, 1);
  }
}

}  // namespace
