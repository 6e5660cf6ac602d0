#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/harness/process_harness.h"
#include "tests/toolprime/wrapper.h"

namespace {

using toolprime_tests::logMessages;
using toolprime_tests::wrap;

pid_t childPidFrom(const std::string& err) {
  const std::size_t at = err.find("(PID ");
  return at == std::string::npos ? -1 : std::stoi(err.substr(at + 5));
}

bool alive(pid_t pid) {
  return ::kill(pid, 0) == 0;
}

TEST(SignalsTest, TermAndIntEndTheWrapperWithStatusZeroAndLeaveTheChild) {
  struct Case {
    int signal;
    const char* description;
  };
  for (const Case& c : {Case{SIGTERM, "terminated"}, Case{SIGINT, "interrupt"}}) {
    SCOPED_TRACE(c.description);
    harness::TempDir dir;
    const std::string marker = dir.path() + "/child-saw-end";
    // The child notes when its input ends; until then it keeps running.
    harness::Started started(
        wrap({"/bin/sh", "-c", "trap '' INT; cat >/dev/null; sleep 0.2; touch " + marker}));
    ASSERT_TRUE(started.waitForStderr("started subprocess"));
    const pid_t child = childPidFrom(started.err());
    started.kill(c.signal);
    harness::Finished done = started.finish();
    EXPECT_TRUE(done.ending.exited);
    EXPECT_EQ(done.ending.code, 0);
    EXPECT_EQ(logMessages(done.err).back(),
              std::string("[toolprime] received signal: ") + c.description + ", exiting");
    // The wrapper's end of the pipes closed with it: the child sees the end of its input.
    for (int i = 0; i < 500 && alive(child) && ::access(marker.c_str(), F_OK) != 0; ++i)
      usleep(10000);
    EXPECT_EQ(::access(marker.c_str(), F_OK), 0) << "the child ran on until its input ended";
  }
}

TEST(SignalsTest, ASecondSignalChangesNothing) {
  harness::Started started(wrap({"cat"}));
  ASSERT_TRUE(started.waitForStderr("started subprocess"));
  started.kill(SIGINT);
  started.kill(SIGTERM);
  harness::Finished done = started.finish();
  EXPECT_EQ(done.ending.code, 0);
  EXPECT_EQ(std::count(done.err.begin(), done.err.end(), '\n'), 2) << done.err;
}

TEST(SignalsTest, ASignalThatArrivesAsTheWrapperEndsByItselfStillCounts) {
  // The signal comes before the end of the client's input, and the wrapper is stopped while
  // both arrive, so on waking its main thread may reach the end before the watcher has run.
  harness::Started started(wrap({"/bin/sh", "-c", "exit 3"}));
  ASSERT_TRUE(started.waitForStderr("started subprocess"));
  started.kill(SIGSTOP);
  started.kill(SIGINT);
  started.closeStdin();
  started.kill(SIGCONT);
  harness::Finished done = started.finish();
  EXPECT_TRUE(done.ending.exited);
  EXPECT_EQ(done.ending.code, 0);
  EXPECT_EQ(logMessages(done.err).back(), "[toolprime] received signal: interrupt, exiting")
      << done.err;
}

TEST(SignalsTest, ClientThatStopsReadingEndsTheWrapperBySigpipe) {
  // A short answer fits the pipe to the client; a long one is still being written when the
  // client has gone.
  for (const std::size_t size : {std::size_t{24}, std::size_t{3u << 20}}) {
    SCOPED_TRACE("answer of " + std::to_string(size) + " bytes");
    harness::Started started(wrap({"cat"}));
    ASSERT_TRUE(started.waitForStderr("started subprocess"));
    const pid_t child = childPidFrom(started.err());
    started.closeStdout();
    started.write(std::string(size - 1, 'n') + "\n");
    harness::Ending ending = started.wait();
    EXPECT_FALSE(ending.exited);
    EXPECT_EQ(ending.signal, SIGPIPE);
    EXPECT_TRUE(alive(child)) << "the child is left alone";
  }
}

TEST(SignalsTest, ClosedErrorStreamEndsTheWrapperAtTheNextLogLine) {
  // The child exits with 2 once it has read a line; the exit line then meets a closed stream.
  harness::Started started(wrap({"/bin/sh", "-c", "read x; exit 2"}));
  ASSERT_TRUE(started.waitForStderr("started subprocess"));
  started.closeStderr();
  started.write("go\n");
  started.closeStdin();
  harness::Ending ending = started.wait();
  EXPECT_FALSE(ending.exited);
  EXPECT_EQ(ending.signal, SIGPIPE);
}

/// Reads `fd` until `text` has appeared or nothing came for five seconds; returns what came.
std::string readUntil(int fd, std::string_view text) {
  std::string got;
  char chunk[4096];
  pollfd watch{fd, POLLIN, 0};
  while (got.find(text) == std::string::npos && ::poll(&watch, 1, 5000) == 1) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    got.append(chunk, static_cast<std::size_t>(n));
  }
  return got;
}

/// Writes filler into `fd` until it takes no more, without waiting; returns the bytes written.
std::size_t fillUp(int fd, bool socket) {
  const std::string filler(4096, 'f');
  std::size_t total = 0;
  for (;;) {
    const ssize_t n = socket ? ::send(fd, filler.data(), filler.size(), MSG_DONTWAIT)
                             : ::write(fd, filler.data(), filler.size());
    if (n <= 0) return total;
    total += static_cast<std::size_t>(n);
  }
}

TEST(SignalsTest, SignalEndsTheWrapperAtOnceWhileNobodyReadsItsErrorStream) {
  enum class Stream { pipe, socket, nonBlockingPipe };
  struct Case {
    const char* name;
    Stream stream;
  };
  const std::vector<Case> cases = {{"pipe", Stream::pipe},
                                   {"socket", Stream::socket},
                                   {"non-blocking pipe", Stream::nonBlockingPipe}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int ends[2];  // [0] the test reads, [1] becomes the wrapper's standard error
    if (c.stream == Stream::socket) {
      ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    } else {
      ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    }
    if (c.stream == Stream::nonBlockingPipe) {
      ASSERT_EQ(::fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
    }
    // The child holds the output open, so the wrapper waits in its shutdown until the signal.
    const std::vector<std::string> words = wrap({"/bin/sh", "-c", "exec sleep 600"});
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 2);
    pid_t wrapper = -1;
    ASSERT_EQ(posix_spawn(&wrapper, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    const std::string started = readUntil(ends[0], "started subprocess");
    const pid_t child = childPidFrom(started);
    // A second open of the pipe, so that filling it leaves the wrapper's flags as they are.
    const std::string writeEnd = "/proc/self/fd/" + std::to_string(ends[1]);
    const int filler =
        c.stream == Stream::pipe ? ::open(writeEnd.c_str(), O_WRONLY | O_NONBLOCK) : ends[1];
    ASSERT_GT(fillUp(filler, c.stream == Stream::socket), 0u);
    ::kill(wrapper, SIGTERM);
    int status = 0;
    pid_t ended = 0;
    for (int i = 0; i < 1000 && ended == 0; ++i) {
      ended = ::waitpid(wrapper, &status, WNOHANG);
      if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ended == 0) {
      ADD_FAILURE() << "the wrapper did not end within ten seconds";
      ::kill(wrapper, SIGKILL);
      ::waitpid(wrapper, &status, 0);
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    if (child > 0) ::kill(child, SIGKILL);
    if (filler != ends[1]) ::close(filler);
    ::close(ends[1]);
    // Whatever got out is filler and, at most, the whole signal line: never a piece of it.
    const std::string rest = readUntil(ends[0], "no such text: read to the end");
    const std::size_t text = rest.find_first_not_of('f');
    if (text != std::string::npos) {
      EXPECT_EQ(logMessages(rest.substr(text)),
                std::vector<std::string>{"[toolprime] received signal: terminated, exiting"});
    }
    ::close(ends[0]);
  }
}

}  // namespace
