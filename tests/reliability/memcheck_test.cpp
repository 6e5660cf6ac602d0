// The three programs' main paths under valgrind's memcheck: no invalid access, no use of
// uninitialised memory and no leak (definite, indirect or possible), with the output they
// give without it. The wrapper relays a tool call and performs the init request against a
// real HTTP server on loopback; the broker clients ask the test broker on the real abstract
// name (the suite runs in a network namespace of its own).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/named_parent.h"
#include "tests/harness/process_harness.h"
#include "tests/harness/test_broker.h"
#include "tests/toolprime/wrapper.h"

namespace {

using namespace std::chrono_literals;
using harness::Finished;

/// The program's command line under memcheck, its report going to `log`.
std::vector<std::string> underMemcheck(const std::string& log, std::vector<std::string> argv) {
  std::vector<std::string> command = {VALGRIND_BIN,
                                      "--error-exitcode=99",
                                      "--leak-check=full",
                                      "--show-leak-kinds=definite,indirect,possible",
                                      "--errors-for-leak-kinds=definite,indirect,possible",
                                      "--track-origins=yes",
                                      "--track-fds=yes",
                                      "--suppressions=" TESTS_SOURCE_DIR "/valgrind.supp",
                                      "--log-file=" + log};
  command.insert(command.end(), argv.begin(), argv.end());
  return command;
}

/// memcheck's verdict, taken from its report: no error, and every descriptor still open at exit
/// one that the program was given (its standard streams and the report itself) or the wrapper's
/// signal descriptor, which its watcher reads until the process ends; none that it opened and
/// left open.
void expectCleanReport(const std::string& log) {
  const std::string report = harness::readFile(log);
  EXPECT_NE(report.find("ERROR SUMMARY: 0 errors from 0 contexts"), std::string::npos) << report;
  const std::vector<std::string> lines = harness::splitLines(report);
  std::size_t open = 0;
  std::size_t expected = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t text = lines[i].find("== ");
    if (text == std::string::npos || lines[i].compare(text + 3, 5, "Open ") != 0) continue;
    ++open;
    const std::string where = i + 1 < lines.size() ? lines[i + 1] : "";
    if (where.find("<inherited from parent>") != std::string::npos ||
        where.find(" signalfd (") != std::string::npos)
      ++expected;
  }
  EXPECT_EQ(open, expected) << "a descriptor the program opened is still open at exit\n" << report;
}

TEST(MemcheckTest, WrapperRelaysAToolCallAndPerformsTheInitRequest) {
  harness::TempDir dir;
  harness::Started server({PYTHON_BIN, TESTS_ROOT_DIR "/fixtures/recording_http_server.py",
                           "--record-dir", dir.path()});
  const std::string port = server.readStdoutLines(1);
  ASSERT_FALSE(port.empty());
  const std::string url =
      "http://ann:secret@127.0.0.1:" + port.substr(0, port.size() - 1) + "/init";
  const std::string log = dir.path() + "/memcheck.log";
  Finished done = harness::run(
      underMemcheck(log, {TOOLPRIME_BIN, "--init-method", "POST", "--init-url", url,
                          "--init-header", "X-Token: a", "--init-request-body", "{}", "--", "cat"}),
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\"}\nsecond\n", {}, 300s);
  EXPECT_EQ(done.out, "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"tools/call\"}\nsecond\n");
  EXPECT_NE(done.err.find("[toolprime] init POST http://ann:***@127.0.0.1"), std::string::npos)
      << done.err;
  EXPECT_TRUE(done.ending.exited);
  EXPECT_EQ(done.ending.code, 0);
  expectCleanReport(log);
}

TEST(MemcheckTest, ProbePrintsTheBrokersReply) {
  harness::TestBroker broker(
      harness::replying("{\"b\":[1,2.5,{\"d\":null,\"c\":\"\\u00e9<\"}],\"a\":true}"));
  ASSERT_TRUE(broker.listening());
  harness::TempDir dir;
  const std::string log = dir.path() + "/memcheck.log";
  Finished done = harness::run(underMemcheck(log, {BROKER_PROBE_BIN}), {}, {}, 300s);
  EXPECT_EQ(done.out, "{\"a\":true,\"b\":[1,2.5,{\"c\":\"\xc3\xa9\\u003c\",\"d\":null}]}\n");
  EXPECT_EQ(done.ending.code, 0);
  expectCleanReport(log);
}

TEST(MemcheckTest, CredentialHelperAnswersGitFromTheBroker) {
  harness::TestBroker broker(harness::replying("{\"username\":\"ann\",\"password\":\"s3cret\"}"));
  ASSERT_TRUE(broker.listening());
  harness::TempDir dir;
  const std::string log = dir.path() + "/memcheck.log";
  // memcheck runs the helper in the process that the launcher named git started.
  const harness::NamedParent git;
  Finished done = harness::run(git.command(underMemcheck(log, {CREDENTIAL_HELPER_BIN, "get"})),
                               "protocol=https\nhost=example.test\n\n", {}, 300s);
  EXPECT_EQ(done.out, "protocol=https\nhost=example.test\nusername=ann\npassword=s3cret\n");
  EXPECT_EQ(done.err, "");
  EXPECT_EQ(done.ending.code, 0);
  expectCleanReport(log);
}

}  // namespace
