#include <signal.h>

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/process_harness.h"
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
    testing_support::TempDir dir;
    const std::string marker = dir.path() + "/child-saw-end";
    // The child notes when its input ends; until then it keeps running.
    testing_support::Started started(
        wrap({"/bin/sh", "-c", "trap '' INT; cat >/dev/null; sleep 0.2; touch " + marker}));
    ASSERT_TRUE(started.waitForStderr("started subprocess"));
    const pid_t child = childPidFrom(started.err());
    started.kill(c.signal);
    testing_support::Finished done = started.finish();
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
  testing_support::Started started(wrap({"cat"}));
  ASSERT_TRUE(started.waitForStderr("started subprocess"));
  started.kill(SIGINT);
  started.kill(SIGTERM);
  testing_support::Finished done = started.finish();
  EXPECT_EQ(done.ending.code, 0);
  EXPECT_EQ(std::count(done.err.begin(), done.err.end(), '\n'), 2) << done.err;
}

TEST(SignalsTest, ASignalThatArrivesAsTheWrapperEndsByItselfStillCounts) {
  // The signal comes before the end of the client's input, and the wrapper is stopped while
  // both arrive, so on waking its main thread may reach the end before the watcher has run.
  testing_support::Started started(wrap({"/bin/sh", "-c", "exit 3"}));
  ASSERT_TRUE(started.waitForStderr("started subprocess"));
  started.kill(SIGSTOP);
  started.kill(SIGINT);
  started.closeStdin();
  started.kill(SIGCONT);
  testing_support::Finished done = started.finish();
  EXPECT_TRUE(done.ending.exited);
  EXPECT_EQ(done.ending.code, 0);
  EXPECT_EQ(logMessages(done.err).back(), "[toolprime] received signal: interrupt, exiting")
      << done.err;
}

TEST(SignalsTest, ClientThatStopsReadingEndsTheWrapperBySigpipe) {
  testing_support::Started started(wrap({"cat"}));
  ASSERT_TRUE(started.waitForStderr("started subprocess"));
  const pid_t child = childPidFrom(started.err());
  started.closeStdout();
  started.write("answer that nobody reads\n");
  testing_support::Ending ending = started.wait();
  EXPECT_FALSE(ending.exited);
  EXPECT_EQ(ending.signal, SIGPIPE);
  EXPECT_TRUE(alive(child)) << "the child is left alone";
}

TEST(SignalsTest, ClosedErrorStreamEndsTheWrapperAtTheNextLogLine) {
  // The child exits with 2 once it has read a line; the exit line then meets a closed stream.
  testing_support::Started started(wrap({"/bin/sh", "-c", "read x; exit 2"}));
  ASSERT_TRUE(started.waitForStderr("started subprocess"));
  started.closeStderr();
  started.write("go\n");
  started.closeStdin();
  testing_support::Ending ending = started.wait();
  EXPECT_FALSE(ending.exited);
  EXPECT_EQ(ending.signal, SIGPIPE);
}

}  // namespace
