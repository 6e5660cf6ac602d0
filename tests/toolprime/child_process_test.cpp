#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <map>

#include "tests/harness/process_harness.h"
#include "tests/toolprime/wrapper.h"

namespace {

using toolprime_tests::logMessages;
using toolprime_tests::wrap;

std::map<std::string, std::string> reportOf(const std::string& out) {
  std::map<std::string, std::string> fields;
  for (const std::string& line : harness::splitLines(out)) {
    const std::size_t eq = line.find('=');
    if (line.starts_with("arg=")) continue;
    fields[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return fields;
}

unsigned long long bit(int signal) {
  return 1ull << (signal - 1);
}

TEST(ChildProcessTest, ChildGetsOnlyItsStreamsTheOriginalMaskAndDefaultSignals) {
  // The wrapper is started with SIGUSR1, SIGINT and SIGPIPE blocked and ignored; the child
  // keeps that mask except where the wrapper must not meddle, and finds SIGPIPE, SIGINT and
  // SIGTERM at their defaults while SIGUSR1 stays ignored as it was inherited.
  std::vector<std::string> argv = {CHILD_REPORT_BIN,        "launch",
                                   std::to_string(SIGUSR1), std::to_string(SIGINT),
                                   std::to_string(SIGPIPE), "--"};
  for (const std::string& word : wrap({CHILD_REPORT_BIN, "report"})) argv.push_back(word);
  harness::Finished done = harness::run(argv);
  ASSERT_EQ(done.ending.code, 0) << done.err;
  std::map<std::string, std::string> report = reportOf(done.out);
  EXPECT_EQ(report["fds"], "0,1,2") << "no descriptor of the wrapper leaks into the child";
  const unsigned long long blocked = std::stoull(report["blocked"], nullptr, 16);
  const unsigned long long ignored = std::stoull(report["ignored"], nullptr, 16);
  EXPECT_EQ(blocked, bit(SIGUSR1) | bit(SIGINT) | bit(SIGPIPE))
      << "the mask the wrapper was started with, not its own";
  EXPECT_EQ(ignored & (bit(SIGPIPE) | bit(SIGINT) | bit(SIGTERM)), 0u);
  EXPECT_NE(ignored & bit(SIGUSR1), 0u);
  EXPECT_EQ(report["same_group"], "yes");
}

TEST(ChildProcessTest, ChildRunsWithTheWrappersEnvironmentAndDirectory) {
  harness::StartOptions options;
  options.env = {{"TOOLPRIME_TEST_VALUE", "kept as is"}};
  options.workingDirectory = "/tmp";
  harness::Finished done =
      harness::run(wrap({"/bin/sh", "-c", "echo \"$TOOLPRIME_TEST_VALUE\"; pwd"}), "", options);
  EXPECT_EQ(done.out, "kept as is\n/tmp\n");
}

TEST(ChildProcessTest, ChildErrorStreamIsTheWrappersOwn) {
  harness::Finished done = harness::run(wrap({"/bin/sh", "-c", "echo to-stderr >&2"}));
  // The child may write before the wrapper has logged its start: look for the whole line.
  const std::vector<std::string> lines = harness::splitLines(done.err);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "to-stderr"), lines.end()) << done.err;
  EXPECT_EQ(done.out, "");
}

TEST(ChildProcessTest, ExitStatusIsTheChildsEvenWhenStartedWithSigchldIgnored) {
  // An ignored SIGCHLD survives exec, and with it the system reaps children by itself: the
  // wrapper would find no child to wait for.
  for (const int code : {0, 3}) {
    SCOPED_TRACE("child exits with " + std::to_string(code));
    std::vector<std::string> argv = {CHILD_REPORT_BIN, "launch", std::to_string(SIGCHLD), "--"};
    for (const std::string& word : wrap({"/bin/sh", "-c", "exit " + std::to_string(code)}))
      argv.push_back(word);
    harness::Finished done = harness::run(argv);
    EXPECT_TRUE(done.ending.exited);
    EXPECT_EQ(done.ending.code, code) << done.err;
    const std::vector<std::string> messages = logMessages(done.err);
    ASSERT_FALSE(messages.empty());
    if (code == 0) {
      EXPECT_EQ(messages.size(), 1u) << done.err;
    } else {
      EXPECT_EQ(messages.back(), "[toolprime] subprocess exited with code 3") << done.err;
    }
  }
}

}  // namespace
