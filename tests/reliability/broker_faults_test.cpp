// Faults of the broker, through both built clients: a broker that drips its reply, sends
// 100 MiB, closes in the middle of a value, resets the connection, never answers, is not
// there, or runs as another user; system calls of the socket, the dial and the send that
// fail; and replies too large for the memory the clients may have. The suite runs in a network
// namespace of its own, so the broker's abstract name is the tests' alone.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/named_parent.h"
#include "tests/harness/process_harness.h"
#include "tests/harness/test_broker.h"
#include "tests/reliability/process_probe.h"

namespace {

using namespace std::chrono_literals;
using harness::Finished;
using harness::kNobody;
using harness::replying;
using harness::TestBroker;

const std::string kGitInput = "protocol=https\nhost=example.test\n\n";

/// The helper asked for credentials as the child of a parent named git, through the command
/// `before` when one is given.
std::vector<std::string> helperUnderGit(std::vector<std::string> before = {}) {
  static const harness::NamedParent git;
  before.push_back(CREDENTIAL_HELPER_BIN);
  before.push_back("get");
  return git.command(before);
}

Finished runProbe(std::vector<std::string> before = {}) {
  before.push_back(BROKER_PROBE_BIN);
  return harness::run(before);
}

/// What the two clients printed against one broker fault.
struct Outcomes {
  Finished probe;
  Finished helper;
};

/// Runs the probe and then the helper, each against a fresh broker started from `options`,
/// each through the command `before` when one is given.
Outcomes runBoth(const TestBroker::Options& options, const std::vector<std::string>& before = {}) {
  Outcomes outcomes;
  {
    TestBroker broker(options);
    EXPECT_TRUE(broker.listening());
    outcomes.probe = runProbe(before);
  }
  {
    TestBroker broker(options);
    EXPECT_TRUE(broker.listening());
    outcomes.helper = harness::run(helperUnderGit(before), kGitInput);
  }
  return outcomes;
}

/// The bulk broker's password of `size` bytes.
std::string bulkPassword(std::size_t size) {
  std::string password;
  password.reserve(size);
  while (password.size() < size) password += "0123456789abcdef";
  password.resize(size);
  return password;
}

/// The bulk broker, answering with `arguments` ("--size N" or "--endless KIND").
TestBroker::Options bulkBroker(std::vector<std::string> arguments) {
  return {.arguments = std::move(arguments),
          .script = TESTS_SOURCE_DIR "/bulk_broker.py",
          .records = false};
}

/// Every test ends with no process of its own left: neither a client nor a broker.
class BrokerFaultTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(reliability::childrenOf(::getpid()), std::vector<pid_t>{})
        << "a process was left behind";
  }
};

TEST_F(BrokerFaultTest, FailuresOfTheBrokerAreReportedByBothClients) {
  struct Case {
    const char* name;
    TestBroker::Options broker;
    std::string probeLine;   // the probe's one line of output
    std::string helperLine;  // the helper's diagnostic; its output stays empty
  };
  const TestBroker::Options otherUser = {.arguments = replying("{}"), .runAs = kNobody};
  const std::string refused = "refusing broker running as uid 65534 (expected uid " +
                              std::to_string(::geteuid()) + " or root)";
  const std::vector<Case> cases = {
      {"closes in the middle of a value",
       {replying("{\"username\":\"ann\",\"password\":\"s3cret\"}", {"--cut-after", "20"})},
       "read from broker failed: unexpected EOF",
       "git-credential-korvel: recv failed: unexpected EOF"},
      {"resets the connection",
       {.arguments = {"--reset"}},
       "read from broker failed: read unix @->@korvel-broker: read: connection reset by peer",
       "git-credential-korvel: recv failed: read unix @->@korvel-broker: read: connection reset "
       "by peer"},
      {"runs as another user", otherUser,
       "dial @korvel-broker failed: dial unix @korvel-broker: " + refused,
       "git-credential-korvel: dial @korvel-broker failed: dial unix @korvel-broker: " + refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcomes got = runBoth(c.broker);
    EXPECT_EQ(got.probe.out, c.probeLine + "\n");
    EXPECT_EQ(got.probe.ending.code, 0);
    EXPECT_EQ(got.helper.err, c.helperLine + "\n");
    EXPECT_EQ(got.helper.out, "");
    EXPECT_EQ(got.helper.ending.code, 0);
  }
}

TEST_F(BrokerFaultTest, BrokerOfAnotherUserNeverSeesTheRequest) {
  TestBroker broker({.arguments = replying("{}", {"--connections", "2"}), .runAs = kNobody});
  ASSERT_TRUE(broker.listening());
  runProbe();
  harness::run(helperUnderGit(), kGitInput);
  EXPECT_EQ(broker.requests(), "") << "the host name went to an untrusted broker";
}

TEST_F(BrokerFaultTest, NoBrokerAndNoSocketAreReported) {
  const std::string refusedLine =
      "dial @korvel-broker failed: dial unix @korvel-broker: connect: connection refused";
  Finished probe = runProbe();
  EXPECT_EQ(probe.out, refusedLine + "\n");
  Finished helper = harness::run(helperUnderGit(), kGitInput);
  EXPECT_EQ(helper.err, "git-credential-korvel: " + refusedLine + "\n");
  EXPECT_EQ(helper.ending.code, 0);

  // No descriptor left for the socket. (A low ulimit cannot show this: the loader, and the
  // helper's parent check, need the same one free descriptor first.)
  const std::string noSocketLine =
      "dial @korvel-broker failed: dial unix @korvel-broker: socket: too many open files";
  Finished probeWithout = runProbe({FAILING_SYSCALL_BIN, "socket", "24"});
  EXPECT_EQ(probeWithout.out, noSocketLine + "\n");
  EXPECT_EQ(probeWithout.ending.code, 0);
  Finished helperWithout =
      harness::run(helperUnderGit({FAILING_SYSCALL_BIN, "socket", "24"}), kGitInput);
  EXPECT_EQ(helperWithout.err, "git-credential-korvel: " + noSocketLine + "\n");
  EXPECT_EQ(helperWithout.out, "");
  EXPECT_EQ(helperWithout.ending.code, 0);
}

TEST_F(BrokerFaultTest, FailingCallsOfTheDialAndTheSendAreReportedByBothClients) {
  struct Case {
    const char* call;
    const char* error;       // its number
    std::string probeLine;   // the probe's one line of output
    std::string helperLine;  // the helper's diagnostic after its name
  };
  const std::string dial = "dial @korvel-broker failed: dial unix @korvel-broker: ";
  const std::string write = "write unix @->@korvel-broker: write: broken pipe";
  const std::vector<Case> cases = {
      {"fcntl", "9", dial + "fcntl: bad file descriptor", dial + "fcntl: bad file descriptor"},
      {"getsockopt", "92", dial + "getsockopt: protocol not available",
       dial + "getsockopt: protocol not available"},
      // The broker seen gone just as the request is written.
      {"sendto", "32", "write to broker failed: " + write, "send failed: " + write},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    TestBroker broker(replying("{}", {"--connections", "2"}));
    ASSERT_TRUE(broker.listening());
    Finished probe = runProbe({FAILING_SYSCALL_BIN, c.call, c.error});
    EXPECT_EQ(probe.out, c.probeLine + "\n");
    EXPECT_EQ(probe.ending.code, 0);
    Finished helper =
        harness::run(helperUnderGit({FAILING_SYSCALL_BIN, c.call, c.error}), kGitInput);
    EXPECT_EQ(helper.err, "git-credential-korvel: " + c.helperLine + "\n");
    EXPECT_EQ(helper.out, "");
    EXPECT_EQ(helper.ending.code, 0);
  }
}

TEST_F(BrokerFaultTest, ReplyDrippedOneByteAtATimeIsReadWhole) {
  const Outcomes got =
      runBoth({replying("{\"username\":\"ann\",\"password\":\"s3cret\"}", {"--drip", "0.002"})});
  EXPECT_EQ(got.probe.out, "{\"password\":\"s3cret\",\"username\":\"ann\"}\n");
  EXPECT_EQ(got.helper.out, "protocol=https\nhost=example.test\nusername=ann\npassword=s3cret\n");
  EXPECT_EQ(got.helper.err, "");
}

TEST_F(BrokerFaultTest, HundredMegabyteReplyArrivesWhole) {
  constexpr std::size_t kSize = 100u << 20;
  const std::string password = bulkPassword(kSize);

  const Outcomes got = runBoth(bulkBroker({"--size", std::to_string(kSize)}));
  EXPECT_EQ(got.probe.out.size(), kSize + 31);
  EXPECT_TRUE(got.probe.out == "{\"password\":\"" + password + "\",\"username\":\"u\"}\n")
      << got.probe.out.substr(0, 200);
  EXPECT_TRUE(got.helper.out ==
              "protocol=https\nhost=example.test\nusername=u\npassword=" + password + "\n")
      << got.helper.out.substr(0, 200);
  EXPECT_EQ(got.helper.err, "");
}

// Under a limit on the address space a client cannot hold every reply. Running out is a failure
// of the step that needed the memory, reported as any other, with status 0; a reply that fits
// is still served whole.
TEST_F(BrokerFaultTest, RepliesBeyondTheMemoryLimitAreReportedAsFailures) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer runtime reserves more address space than the limit allows";
#endif
  const std::vector<std::string> limited = {PRLIMIT_BIN, "--as=300000000"};
  const std::string noMemory = "cannot allocate memory";
  struct Case {
    const char* name;
    std::vector<std::string> reply;  // the bulk broker's options
    std::string probeLine;           // the probe's one line
    std::string helperLine;          // the helper's diagnostic; empty: the helper is not run
  };
  const std::vector<Case> cases = {
      {"200 MB reply",
       {"--size", "200000000"},
       "read from broker failed: " + noMemory,
       "git-credential-korvel: recv failed: " + noMemory},
      {"text that never ends",
       {"--endless", "string"},
       "read from broker failed: " + noMemory,
       "git-credential-korvel: recv failed: " + noMemory},
      // The helper keeps nothing of a nested array, so for it this reply only never ends.
      {"array that never ends", {"--endless", "array"}, "read from broker failed: " + noMemory, ""},
      // The probe reads it, but its printed copy does not fit beside it.
      {"100 MiB reply",
       {"--size", std::to_string(100u << 20)},
       "marshal response failed: " + noMemory,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      TestBroker broker(bulkBroker(c.reply));
      ASSERT_TRUE(broker.listening());
      const Finished probe = runProbe(limited);
      EXPECT_EQ(probe.out, c.probeLine + "\n");
      EXPECT_EQ(probe.err, "");
      EXPECT_EQ(probe.ending.code, 0);
    }
    if (c.helperLine.empty()) continue;
    TestBroker broker(bulkBroker(c.reply));
    ASSERT_TRUE(broker.listening());
    const Finished helper = harness::run(helperUnderGit(limited), kGitInput);
    EXPECT_EQ(helper.err, c.helperLine + "\n");
    EXPECT_EQ(helper.out, "");
    EXPECT_EQ(helper.ending.code, 0);
  }

  // The helper holds the reply once: its answer goes out without a copy of the password.
  constexpr std::size_t kFits = 100u << 20;
  TestBroker broker(bulkBroker({"--size", std::to_string(kFits)}));
  ASSERT_TRUE(broker.listening());
  const Finished served = harness::run(helperUnderGit(limited), kGitInput);
  EXPECT_EQ(served.err, "");
  EXPECT_TRUE(served.out == "protocol=https\nhost=example.test\nusername=u\npassword=" +
                                bulkPassword(kFits) + "\n")
      << served.out.substr(0, 200);
  EXPECT_EQ(served.ending.code, 0);
}

TEST_F(BrokerFaultTest, SilentBrokerKeepsTheHelperWaitingUntilItIsKilled) {
  TestBroker broker(replying("{}", {"--delay", "3600"}));
  ASSERT_TRUE(broker.listening());
  harness::Started helper(helperUnderGit());
  helper.write(kGitInput);
  ASSERT_TRUE(broker.waitForRequest());
  // The launcher's child is the helper; it waits in a read, holding only its streams and the
  // one connection.
  std::vector<pid_t> children = reliability::childrenOf(helper.pid());
  ASSERT_EQ(children.size(), 1u);
  const pid_t waiting = children.front();
  EXPECT_LT(reliability::cpuShareOver(waiting, 500ms), 0.3);
  const std::vector<reliability::OpenDescriptor> open = reliability::openDescriptors(waiting);
  ASSERT_EQ(open.size(), 4u);
  EXPECT_EQ(open[3].target.rfind("socket:", 0), 0u) << open[3].target;
  ::kill(waiting, SIGTERM);
  Finished done = helper.finish();
  EXPECT_EQ(done.ending.code, 128 + SIGTERM) << "the launcher reports the helper's signal";
  EXPECT_EQ(done.out, "");
  EXPECT_EQ(done.err, "");
}

TEST_F(BrokerFaultTest, SilentBrokerGivesTheProbeATimeoutAfterTenSeconds) {
#ifdef SANITIZED_BUILD
  GTEST_SKIP() << "a real time limit: checked in the build without sanitizers";
#endif
  TestBroker broker(replying("{}", {"--delay", "3600"}));
  ASSERT_TRUE(broker.listening());
  Finished probe = runProbe();
  EXPECT_EQ(probe.out, "read from broker failed: read unix @->@korvel-broker: i/o timeout\n");
  EXPECT_EQ(probe.ending.code, 0);
}

}  // namespace
