// Each of the three programs with one kind of C library call made to fail, through the built
// binaries and a preloaded library of the tests' own (fault_shim.cpp): interruptions and "try
// again" on every read, write, poll, send and connect; descriptors running out for pipes,
// sockets, the signal descriptor and files; mappings that cannot be made or grown; input that
// cannot be read; an error stream that is full. Each row names the call, the error, which calls
// fail, and what must come out: either exactly what a fault-free run gives (every line relayed
// whole and in order, the reply printed, the credentials answered) or the exact diagnostic and
// exit status. The suite runs in a network namespace of its own, so the broker's abstract name
// is the tests' alone.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness/named_parent.h"
#include "tests/harness/process_harness.h"
#include "tests/harness/test_broker.h"
#include "tests/init_request/test_servers.h"
#include "tests/reliability/process_probe.h"
#include "tests/toolprime/wrapper.h"

namespace {

using namespace std::chrono_literals;
using harness::Finished;
using harness::replying;
using harness::TestBroker;

enum class Program { probe, helper, wrapper, init };

/// Which calls fail: `call` as the library names it, with `error`, at the calls `when` selects
/// ("N", "N+", "N+S" as in fault_shim.cpp), on the descriptors `fd` selects (empty: all).
struct Fault {
  const char* call;
  int error;
  const char* when;
  const char* fd = "";
};

/// What a run must give. `served`: exactly what the run gives without the fault. Otherwise the
/// standard output, the diagnostic lines (for the wrapper, its log messages without their date)
/// and the exit status.
struct Outcome {
  bool served = false;
  std::string out{};
  std::vector<std::string> err{};
  int status = 0;
};

Outcome served() {
  return {.served = true};
}

struct Row {
  Program program;
  Fault fault;
  Outcome expected;
  bool broker = true;  // a broker listens (for the clients)
};

const std::string kReply = "{\"username\":\"ann\",\"password\":\"s3cret\"}\n";
const std::string kGitInput = "protocol=https\nhost=example.test\n\n";
const std::string kProbeServed = "{\"password\":\"s3cret\",\"username\":\"ann\"}\n";
const std::string kHelperServed =
    "protocol=https\nhost=example.test\nusername=ann\npassword=s3cret\n";

/// The client's side of a relay: short lines of many lengths around one line of 2 MiB, more
/// than the line buffers hold at first, so that they must grow on the way.
std::string wrapperInput() {
  std::string input;
  for (int i = 0; i < 3000; ++i) {
    input +=
        "line " + std::to_string(i) + " " + std::string(static_cast<std::size_t>(i % 300), 'x');
    input += '\n';
    if (i == 1500) input += std::string(2u << 20, 'L') + "\n";
  }
  return input;
}

/// The wrapper's standard output up to, not including, the 2 MiB line.
std::string wrapperInputBeforeLongLine() {
  const std::string input = wrapperInput();
  return input.substr(0, input.find("LLLL"));
}

/// What a wrapper whose client buffer cannot grow for the 2 MiB line gives: the lines before it,
/// and the lines lost for want of memory.
Outcome lostAtLongLine() {
  return {
      .out = wrapperInputBeforeLongLine(),
      .err = {"[toolprime] started subprocess: [cat]",
              "[toolprime] relaying standard input: growing line buffer: cannot allocate memory",
              "[toolprime] relaying: lines were lost for want of memory"},
      .status = 1};
}

/// A session whose first message is a tool call, so that the init request goes out first.
const std::string kInitInput =
    "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\",\"params\":{}}\nafter\n";

/// The text with each span of time in parentheses, as "(1.2ms)", shown as "(TIME)", and the
/// time libcurl says a connection took, as "after 3 ms", as "after TIME ms": on a busy machine
/// even a refused connection on loopback takes a few milliseconds.
std::string withoutDurations(std::string text) {
  static const std::regex duration("\\([0-9.]+(ns|µs|ms|s|m)\\)");
  static const std::regex connectTime("after [0-9]+ ms");
  return std::regex_replace(std::regex_replace(text, duration, "(TIME)"), connectTime,
                            "after TIME ms");
}

const char* programPath(Program program) {
  switch (program) {
    case Program::probe:
      return BROKER_PROBE_BIN;
    case Program::helper:
      return CREDENTIAL_HELPER_BIN;
    case Program::wrapper:
    case Program::init:
      return TOOLPRIME_BIN;
  }
  return "";
}

Finished runWithFault(const Row& row) {
  harness::StartOptions options = harness::withEnvironment({
      {"LD_PRELOAD", FAULT_SHIM},
      {"FAULT_PROGRAM", programPath(row.program)},
      {"FAULT_CALL", row.fault.call},
      {"FAULT_ERRNO", std::to_string(row.fault.error)},
      {"FAULT_WHEN", row.fault.when},
      {"FAULT_FD", row.fault.fd},
      // The sanitizer runtimes want to come first among the libraries; the shim only passes
      // calls on to them.
      {"ASAN_OPTIONS", "verify_asan_link_order=0"},
  });
  switch (row.program) {
    case Program::probe: {
      std::optional<TestBroker> broker;
      if (row.broker) broker.emplace(replying(kReply));
      return harness::run({BROKER_PROBE_BIN}, "", options);
    }
    case Program::helper: {
      std::optional<TestBroker> broker;
      if (row.broker) broker.emplace(replying(kReply));
      const harness::NamedParent git;
      return harness::run(git.command({CREDENTIAL_HELPER_BIN, "get"}), kGitInput, options);
    }
    case Program::wrapper: {
      // The input is more than the pipes hold: it is written while the output is read.
      harness::Started wrapper(toolprime_tests::wrap({"cat"}), options);
      std::thread client([&wrapper] {
        wrapper.write(wrapperInput());
        wrapper.closeStdin();
      });
      wrapper.readStdoutLines(SIZE_MAX, 20s);
      client.join();
      return wrapper.finish(20s);
    }
    case Program::init: {
      init_request_tests::RecordingServer server;
      std::vector<std::string> argv = toolprime_tests::wrap({"cat"});
      argv[4] = server.url("/init");
      Finished done = harness::run(argv, kInitInput, options);
      done.err = withoutDurations(done.err);
      const std::string port = std::to_string(server.port());
      for (std::size_t at = done.err.find(port); at != std::string::npos;
           at = done.err.find(port, at))
        done.err.replace(at, port.size(), "PORT");
      return done;
    }
  }
  return {};
}

std::string describe(const Row& row) {
  const char* names[] = {"probe", "helper", "wrapper", "init request"};
  return std::string(names[static_cast<int>(row.program)]) + ": " + row.fault.call +
         " fails with " + std::to_string(row.fault.error) + " at call " + row.fault.when +
         (*row.fault.fd ? std::string(" on fd ") + row.fault.fd : std::string());
}

void expectOutcome(const Row& row, const Finished& got) {
  EXPECT_TRUE(got.ending.exited) << "signal " << got.ending.signal;
  const Outcome& expected = row.expected;
  switch (row.program) {
    case Program::probe:
      EXPECT_EQ(got.out, expected.served ? kProbeServed : expected.out + "\n");
      EXPECT_EQ(got.err, "");
      EXPECT_EQ(got.ending.code, 0);
      return;
    case Program::helper: {
      EXPECT_EQ(got.out, expected.served ? kHelperServed : expected.out);
      std::string err;
      for (const std::string& line : expected.err) err += "git-credential-korvel: " + line + "\n";
      EXPECT_EQ(got.err, err);
      EXPECT_EQ(got.ending.code, expected.served ? 0 : expected.status);
      return;
    }
    case Program::init: {
      EXPECT_EQ(got.out, kInitInput) << "the tool call goes on whatever the init request met";
      std::vector<std::string> messages = toolprime_tests::logMessages(got.err);
      if (!messages.empty()) messages.erase(messages.begin());  // the start line
      EXPECT_EQ(messages, expected.err);
      EXPECT_EQ(got.ending.code, 0);
      return;
    }
    case Program::wrapper: {
      // Compared by size and a prefix first, so that a failure does not print megabytes.
      const std::string want = expected.served ? wrapperInput() : expected.out;
      EXPECT_EQ(got.out.size(), want.size());
      EXPECT_TRUE(got.out == want) << got.out.substr(0, 200);
      std::vector<std::string> messages = toolprime_tests::logMessages(got.err);
      if (expected.served) {
        ASSERT_EQ(messages.size(), 1u) << got.err;
        EXPECT_EQ(messages[0].rfind("[toolprime] started subprocess: [cat] (PID ", 0), 0u);
      } else {
        // The start line carries the child's process ID; the rest is exact.
        if (!messages.empty() && messages[0].starts_with("[toolprime] started subprocess: [cat]"))
          messages[0] = "[toolprime] started subprocess: [cat]";
        EXPECT_EQ(messages, expected.err);
      }
      EXPECT_EQ(got.ending.code, expected.served ? 0 : expected.status);
      return;
    }
  }
}

const std::string kDial = "dial @korvel-broker failed: dial unix @korvel-broker: ";
const std::string kRead = "read unix @->@korvel-broker: read: ";
const std::string kStarted = "[toolprime] started subprocess: [cat]";

// The init request's log lines after the start line, its server's port shown as PORT.
const std::vector<std::string> kInitAnswered = {
    "[toolprime] intercepted tools/call, triggering init",
    "[toolprime] init POST http://127.0.0.1:PORT/init -> 200 (TIME): ok"};
const std::vector<std::string> kInitRefused = {
    "[toolprime] intercepted tools/call, triggering init",
    "[toolprime] init failed: init request failed (TIME): POST \"http://127.0.0.1:PORT/init\": "
    "Failed to connect to 127.0.0.1 port PORT after TIME ms: Couldn't connect to server "
    "(forwarding tools/call anyway)"};

TEST(SyscallFaultTest, EveryProgramMeetsFailingCallsAsItMust) {
  const std::vector<Row> rows = {
      // The probe: one connection, one request, one reply, one line on standard output.
      {Program::probe, {"socket", EMFILE, "1"}, {.out = kDial + "socket: too many open files"}},
      {Program::probe,
       {"socket", ENFILE, "1"},
       {.out = kDial + "socket: too many open files in system"}},
      {Program::probe,
       {"connect", EINTR, "1"},
       {.out = kDial + "connect: interrupted system call"}},
      {Program::probe,
       {"connect", EAGAIN, "1"},
       {.out = kDial + "connect: resource temporarily unavailable"}},
      {Program::probe, {"send", EINTR, "1"}, served()},
      {Program::probe, {"send", EAGAIN, "1"}, served()},
      {Program::probe, {"poll", EINTR, "1+2"}, served()},
      {Program::probe, {"poll", EAGAIN, "1+2"}, served()},
      {Program::probe, {"read", EINTR, "1+2", "socket"}, served()},
      {Program::probe, {"read", EAGAIN, "1+2", "socket"}, served()},
      {Program::probe,
       {"read", EIO, "1", "socket"},
       {.out = "read from broker failed: " + kRead + "input/output error"}},
      {Program::probe, {"writev", EINTR, "1", "1"}, served()},
      {Program::probe, {"writev", EAGAIN, "1", "1"}, served()},

      // The helper: the parent check, git's lines, the broker, the answer.
      {Program::helper,
       {"open", EMFILE, "1"},
       {.err = {"refusing to serve - not invoked by git"}, .status = 1}},
      {Program::helper,
       {"open", ENFILE, "1"},
       {.err = {"refusing to serve - not invoked by git"}, .status = 1}},
      {Program::helper, {"read", EINTR, "1+2"}, served()},
      // Git's lines and the broker's socket may be non-blocking; the parent's name, a file,
      // cannot, and reading it must succeed at once or the helper refuses (fd 3 is that file,
      // the first one the helper opens).
      {Program::helper, {"read", EAGAIN, "1+2", "0"}, served()},
      {Program::helper, {"read", EAGAIN, "1+2", "socket"}, served()},
      {Program::helper,
       {"read", EIO, "1", "3"},
       {.err = {"refusing to serve - not invoked by git"}, .status = 1}},
      // Standard input that cannot be read names no host: nothing to do.
      {Program::helper, {"read", EIO, "1", "0"}, {}},
      {Program::helper, {"mmap", ENOMEM, "1"}, {}},
      {Program::helper,
       {"read", EIO, "1", "socket"},
       {.err = {"recv failed: " + kRead + "input/output error"}}},
      {Program::helper, {"socket", EMFILE, "1"}, {.err = {kDial + "socket: too many open files"}}},
      {Program::helper,
       {"connect", EINTR, "1"},
       {.err = {kDial + "connect: interrupted system call"}}},
      {Program::helper, {"send", EINTR, "1"}, served()},
      {Program::helper, {"send", EAGAIN, "1"}, served()},
      {Program::helper, {"writev", EINTR, "1+2", "1"}, served()},
      {Program::helper, {"writev", EAGAIN, "1+2", "1"}, served()},
      // A diagnostic that cannot be written is not reported, and changes nothing else.
      {Program::helper, {"writev", ENOSPC, "1+", "2"}, {}, false},

      // The wrapper: set-up, then both directions of the relay around a growing line.
      {Program::wrapper,
       {"pipe2", EMFILE, "1"},
       {.err = {"[toolprime] creating stdin pipe: too many open files"}, .status = 1}},
      {Program::wrapper,
       {"pipe2", ENFILE, "2"},
       {.err = {"[toolprime] creating stdout pipe: too many open files in system"}, .status = 1}},
      {Program::wrapper,
       {"signalfd", EMFILE, "1"},
       {.err = {"[toolprime] starting signal watcher: too many open files"}, .status = 1}},
      {Program::wrapper,
       {"pthread_create", EAGAIN, "1"},
       {.err = {"[toolprime] starting signal watcher: resource temporarily unavailable"},
        .status = 1}},
      // The child's file actions cannot be set up: no child is started, rather than one
      // with the wrapper's own standard input or output.
      {Program::wrapper,
       {"posix_spawn_file_actions_adddup2", ENOMEM, "1"},
       {.err = {"[toolprime] starting subprocess: cannot allocate memory"}, .status = 1}},
      {Program::wrapper,
       {"posix_spawn_file_actions_adddup2", ENOMEM, "2"},
       {.err = {"[toolprime] starting subprocess: cannot allocate memory"}, .status = 1}},
      {Program::wrapper,
       {"pthread_create", EAGAIN, "2"},
       {.err = {kStarted, "[toolprime] starting output copier: resource temporarily unavailable"},
        .status = 1}},
      {Program::wrapper, {"read", EINTR, "1+2"}, served()},
      {Program::wrapper, {"read", EAGAIN, "1+2"}, served()},
      {Program::wrapper, {"writev", EINTR, "1+2"}, served()},
      {Program::wrapper, {"writev", EAGAIN, "1+2"}, served()},
      {Program::wrapper, {"poll", EINTR, "1+2"}, served()},
      {Program::wrapper, {"poll", EAGAIN, "1+2"}, served()},
      // A read error ends its direction as the end of the stream would, silently.
      {Program::wrapper, {"read", EIO, "1", "0"}, {.err = {kStarted}}},
      {Program::wrapper, {"read", EIO, "1", "!0"}, {.err = {kStarted}}},
      // Line buffers that cannot be had: nothing is relayed at all, or nothing from the line
      // that does not fit on.
      {Program::wrapper,
       {"mmap", ENOMEM, "1"},
       {.err = {"[toolprime] allocating line buffers: cannot allocate memory"}, .status = 1}},
      // Beyond the two line buffers (the first two maps) the relay maps nothing. A buffer grows
      // by remapping: the 2 MiB line needs two growths of the client's buffer, and either one
      // that fails loses the line and what follows it.
      {Program::wrapper, {"mmap", ENOMEM, "3+"}, served()},
      {Program::wrapper, {"mremap", ENOMEM, "1"}, lostAtLongLine()},
      {Program::wrapper, {"mremap", ENOMEM, "2"}, lostAtLongLine()},
      {Program::wrapper, {"mremap", ENOMEM, "1+"}, lostAtLongLine()},
      // Log lines that cannot be written are dropped; the relay goes on.
      {Program::wrapper, {"writev", ENOSPC, "1+", "2"}, {.out = wrapperInput()}},

      // The init request, through the HTTP library: whatever its calls meet, the outcome is
      // logged and the tool call goes on.
      {Program::init, {"socket", EMFILE, "1"}, {.err = kInitRefused}},
      {Program::init, {"connect", EINTR, "1"}, {.err = kInitRefused}},
      {Program::init, {"connect", EAGAIN, "1"}, {.err = kInitRefused}},
      {Program::init, {"poll", EINTR, "1"}, {.err = kInitAnswered}},
      {Program::init, {"send", EINTR, "1+2"}, {.err = kInitAnswered}},
      {Program::init, {"send", EAGAIN, "1+2"}, {.err = kInitAnswered}},
      {Program::init, {"recv", EINTR, "1+2"}, {.err = kInitAnswered}},
      {Program::init, {"recv", EAGAIN, "1+2"}, {.err = kInitAnswered}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(describe(row));
    expectOutcome(row, runWithFault(row));
  }
}

TEST(SyscallFaultTest, WrapperWhoseCopierCannotStartEndsOnlyAfterItsChild) {
  // The child outlives the end of its input by a moment, away from the wrapper's error stream;
  // a wrapper that left it behind would end before the marker is made.
  harness::TempDir dir;
  const std::string marker = dir.path() + "/ended";
  const harness::StartOptions options = harness::withEnvironment({
      {"LD_PRELOAD", FAULT_SHIM},
      {"FAULT_PROGRAM", TOOLPRIME_BIN},
      {"FAULT_CALL", "pthread_create"},
      {"FAULT_ERRNO", std::to_string(EAGAIN)},
      {"FAULT_WHEN", "2"},
      {"ASAN_OPTIONS", "verify_asan_link_order=0"},
  });
  const Finished done = harness::run(
      toolprime_tests::wrap(
          {"/bin/sh", "-c", "exec 2>/dev/null; cat >/dev/null; sleep 0.3; touch " + marker}),
      "line\n", options);
  EXPECT_TRUE(std::filesystem::exists(marker)) << "the wrapper ended before its child";
  ASSERT_TRUE(done.ending.exited);
  EXPECT_EQ(done.ending.code, 1);
  const std::vector<std::string> messages = toolprime_tests::logMessages(done.err);
  ASSERT_FALSE(messages.empty()) << done.err;
  EXPECT_EQ(messages.back(),
            "[toolprime] starting output copier: resource temporarily unavailable");
}

/// The fault shim's settings for the wrapper: `call` fails with `error` at the calls `when`
/// selects, on the descriptors `fd` selects, counted from when `after` exists (empty: at once).
harness::StartOptions wrapperFault(const char* call, int error, const char* when, const char* fd,
                                   const std::string& after = "") {
  return harness::withEnvironment({
      {"LD_PRELOAD", FAULT_SHIM},
      {"FAULT_PROGRAM", TOOLPRIME_BIN},
      {"FAULT_CALL", call},
      {"FAULT_ERRNO", std::to_string(error)},
      {"FAULT_WHEN", when},
      {"FAULT_FD", fd},
      {"FAULT_AFTER", after},
      {"ASAN_OPTIONS", "verify_asan_link_order=0"},
  });
}

TEST(SyscallFaultTest, FailedReadWhileDiscardingAnOverLongChildLineStillEndsAtItsEnd) {
  // The child's line is longer than the reader takes, so the rest of its output is read and
  // thrown away until it ends. Once the child has written more than the reader holds, which
  // only the discarding reads can have taken, it makes the marker; the first read after that
  // is interrupted or told to try again, and the child then writes a last line and ends. The
  // error number stays behind after the later reads, the last of which finds the end.
  for (const int error : {EINTR, EAGAIN}) {
    SCOPED_TRACE(error == EINTR ? "interrupted" : "try again");
    harness::TempDir dir;
    const std::string discarding = dir.path() + "/discarding";
    const Finished done =
        harness::run(toolprime_tests::wrap({"/bin/sh", "-c",
                                            "head -c 11534336 /dev/zero | tr '\\0' z; touch " +
                                                discarding + "; echo more"}),
                     "", wrapperFault("read", error, "1", "!0", discarding), 20s);
    EXPECT_FALSE(done.ending.timedOut) << "the wrapper never ended";
    EXPECT_TRUE(done.ending.exited);
    EXPECT_EQ(done.ending.code, 0);
    EXPECT_EQ(done.out, "");
    const std::vector<std::string> messages = toolprime_tests::logMessages(done.err);
    ASSERT_EQ(messages.size(), 1u) << done.err;
    EXPECT_TRUE(messages[0].starts_with("[toolprime] started subprocess: [/bin/sh "))
        << messages[0];
  }
}

TEST(SyscallFaultTest, SignalPendingWhenTheWrapperEndsByItselfIsTakenThenByTheMainThread) {
  // The watcher never sees a signal (its every wait is interrupted), so only the main thread's
  // last look at the signals can take it: the child has exited with 3 while the client's input
  // is still open, the signal is sent then, and the input ends after it.
  harness::Started wrapper(toolprime_tests::wrap({"/bin/sh", "-c", "exit 3"}),
                           wrapperFault("poll", EINTR, "1+", "signalfd"));
  ASSERT_TRUE(wrapper.waitForStderr("started subprocess"));
  const std::string& err = wrapper.err();
  const pid_t child = std::stoi(err.substr(err.find("(PID ") + 5));
  for (int i = 0; i < 2000 && reliability::processState(child) != 'Z'; ++i)
    std::this_thread::sleep_for(5ms);
  ASSERT_EQ(reliability::processState(child), 'Z') << "the child has exited, not yet reaped";
  wrapper.kill(SIGTERM);
  wrapper.closeStdin();
  const Finished done = wrapper.finish(20s);
  EXPECT_TRUE(done.ending.exited);
  EXPECT_EQ(done.ending.code, 0) << "the signal counts, not the child's status";
  EXPECT_EQ(toolprime_tests::logMessages(done.err).back(),
            "[toolprime] received signal: terminated, exiting")
      << done.err;
}

}  // namespace
