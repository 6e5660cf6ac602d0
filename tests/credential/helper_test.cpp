// The built helper, started by a parent whose command name is "git" (or not), against the test
// broker on the real abstract socket name.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/harness/named_parent.h"
#include "tests/harness/process_harness.h"
#include "tests/harness/test_broker.h"

namespace credential_tests {
namespace {

using harness::Finished;
using harness::NamedParent;
using harness::replying;
using harness::run;
using harness::TempDir;
using harness::TestBroker;

const std::string kRefusal = "git-credential-korvel: refusing to serve - not invoked by git\n";
const std::string kDefaultInput = "protocol=https\nhost=a.test\n\n";
const std::string kCredentials = R"({"username":"alice","password":"s3cret"})";

/// Runs the helper as the child of a launcher named "git".
Finished runUnderGit(const std::vector<std::string>& args, const std::string& input) {
  static const NamedParent git;
  std::vector<std::string> child = {CREDENTIAL_HELPER_BIN};
  child.insert(child.end(), args.begin(), args.end());
  return run(git.command(child), input);
}

/// Runs the helper from a shell that feeds it `input` from a file and afterwards copies to its
/// own output whatever of the file the helper left unread. The helper's parent is the shell.
Finished runUnderShell(const std::vector<std::string>& args, const std::string& input) {
  const TempDir dir;
  const std::string inputPath = dir.write("input", input);
  // The shell takes inputPath as $0 and the helper with its arguments as "$@". It opens the file
  // as its own standard input, which the helper inherits together with the read position, so cat
  // goes on where the helper stopped: untouched input comes out in full after the status line. The
  // helper is run without exec, or the shell would be replaced and no longer be its parent. The
  // status in the result is that of cat; the helper's own is in the "status=" line.
  std::vector<std::string> argv = {"/bin/sh", "-c",
                                   R"(exec <"$0"; "$@"; echo "status=$?"; exec cat)", inputPath,
                                   CREDENTIAL_HELPER_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv);
}

void expectExitStatus(const Finished& finished, int status) {
  EXPECT_TRUE(finished.ending.exited) << "signal " << finished.ending.signal;
  EXPECT_EQ(finished.ending.code, status);
}

TEST(CredentialHelperTest, OperationsOtherThanLookupsAreLeftAlone) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"no operation", {}},
      {"store", {"store"}},
      {"erase", {"erase"}},
      {"upper-case get", {"GET"}},
      {"capital fill", {"Fill"}},
      {"longer", {"gets"}},
      {"shorter", {"ge"}},
      {"empty", {""}},
      {"get later", {"store", "get"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The parent is a shell: a parent check would refuse, and any read would eat the input.
    const Finished finished = runUnderShell(c.args, kDefaultInput);
    EXPECT_EQ(finished.out, "status=0\n" + kDefaultInput);
    EXPECT_EQ(finished.err, "");
    expectExitStatus(finished, 0);
  }
}

TEST(CredentialHelperTest, RefusesAParentThatIsNotGitBeforeReadingInput) {
  TestBroker broker(replying(kCredentials));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"get"}, {"fill"}, {"get", "extra", "words"}}) {
    SCOPED_TRACE(args.size() == 1 ? args[0] : "get with more");
    const Finished finished = runUnderShell(args, kDefaultInput);
    EXPECT_EQ(finished.out, "status=1\n" + kDefaultInput);
    EXPECT_EQ(finished.err, kRefusal);
  }
  EXPECT_FALSE(broker.contacted());
}

TEST(CredentialHelperTest, ServesOnlyAParentNamedGit) {
  struct Case {
    const char* name;
    std::string parent;
    bool served;
  };
  const Case cases[] = {
      {"git", "git", true},
      {"white space after the name", "git ", true},
      {"unicode white space around the name", "\xE3\x80\x80git\xC2\xA0", true},
      {"gitk", "gitk", false},
      {"a dashed git program", "git-remote-https", false},
      {"upper case", "GIT", false},
      {"a name that ends in git", "legit", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestBroker broker(replying(kCredentials));
    const NamedParent parent(c.parent);
    const Finished finished = run(parent.command({CREDENTIAL_HELPER_BIN, "get"}), kDefaultInput);
    if (c.served) {
      EXPECT_EQ(finished.out, "protocol=https\nhost=a.test\nusername=alice\npassword=s3cret\n");
      EXPECT_EQ(finished.err, "");
      expectExitStatus(finished, 0);
    } else {
      EXPECT_EQ(finished.out, "");
      EXPECT_EQ(finished.err, kRefusal);
      expectExitStatus(finished, 1);
      EXPECT_FALSE(broker.contacted());
    }
  }
}

TEST(CredentialHelperTest, AsksForTheHostThatGitsLinesName) {
  const std::string filler(65535 - 2, 'v');
  const std::string longest = "x=" + filler + "\n";
  const std::string tooLong = "x=" + filler + "v\n";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;
    std::string request;  // empty: the broker is not contacted
    std::string out;
  };
  const Case cases[] = {
      {"get",
       {"get"},
       kDefaultInput,
       R"({"host":"a.test","op":"get","protocol":"https"})",
       "protocol=https\nhost=a.test\n"},
      {"fill asks with get",
       {"fill"},
       kDefaultInput,
       R"({"host":"a.test","op":"get","protocol":"https"})",
       "protocol=https\nhost=a.test\n"},
      {"further arguments ignored",
       {"get", "--x", "fill"},
       kDefaultInput,
       R"({"host":"a.test","op":"get","protocol":"https"})",
       "protocol=https\nhost=a.test\n"},
      {"no protocol",
       {"get"},
       "host=a.test\n\n",
       R"({"host":"a.test","op":"get","protocol":""})",
       "host=a.test\n"},
      {"crlf lines",
       {"get"},
       "protocol=https\r\nhost=a.test\r\n\r\n",
       R"({"host":"a.test","op":"get","protocol":"https"})",
       "protocol=https\nhost=a.test\n"},
      {"last line without line feed",
       {"get"},
       "protocol=https\nhost=a.test",
       R"({"host":"a.test","op":"get","protocol":"https"})",
       "protocol=https\nhost=a.test\n"},
      {"other attributes ignored",
       {"get"},
       "path=r.git\nhost=a.test\nusername=bob\n\n",
       R"({"host":"a.test","op":"get","protocol":""})",
       "host=a.test\n"},
      {"later host wins",
       {"get"},
       "host=a.test\nhost=b.test:8443\n\n",
       R"({"host":"b.test:8443","op":"get","protocol":""})",
       "host=b.test:8443\n"},
      {"equals inside the host",
       {"get"},
       "host=a=b\n\n",
       R"({"host":"a=b","op":"get","protocol":""})",
       "host=a=b\n"},
      {"line of 65535 bytes",
       {"get"},
       longest + "host=a.test\n\n",
       R"({"host":"a.test","op":"get","protocol":""})",
       "host=a.test\n"},
      {"host before a line of 65536 bytes",
       {"get"},
       "host=a.test\n" + tooLong + "protocol=https\n",
       R"({"host":"a.test","op":"get","protocol":""})",
       "host=a.test\n"},
      {"host after a line of 65536 bytes", {"get"}, tooLong + "host=a.test\n\n", "", ""},
      {"host after the blank line", {"get"}, "protocol=https\n\nhost=a.test\n", "", ""},
      {"host after an only-cr line", {"get"}, "protocol=https\n\r\nhost=a.test\n", "", ""},
      {"later empty host", {"get"}, "host=a.test\nhost=\n\n", "", ""},
      {"no host", {"get"}, "protocol=https\n\n", "", ""},
      {"empty input", {"get"}, "", "", ""},
  };
  // One broker for all cases; each case's request is what the record gains during the case.
  TestBroker broker(replying("{}", {"--connections", "0"}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t recorded = broker.requests().size();
    const Finished finished = runUnderGit(c.args, c.input);
    EXPECT_EQ(finished.out, c.out);
    EXPECT_EQ(finished.err, "");
    expectExitStatus(finished, 0);
    EXPECT_EQ(broker.requests().substr(recorded), c.request.empty() ? "" : c.request + "\n");
  }
}

TEST(CredentialHelperTest, AnswersFromTheReply) {
  struct Case {
    const char* name;
    std::string reply;
    std::string out;
    std::string errStart;  // empty: nothing on standard error
  };
  const std::string hostLines = "protocol=https\nhost=a.test\n";
  const std::string allLines = hostLines + "username=alice\npassword=s3cret\n";
  const std::string recvFailed = "git-credential-korvel: recv failed: ";
  const Case cases[] = {
      {"username and password", kCredentials, allLines, ""},
      {"empty password", R"({"username":"alice","password":""})", hostLines + "username=alice\n",
       ""},
      {"null username", R"({"username":null,"password":"s3cret"})", hostLines + "password=s3cret\n",
       ""},
      {"reply's protocol and host ignored",
       R"({"host":"b.test","password":"s3cret","protocol":"http","username":"alice"})", allLines,
       ""},
      {"other text members ignored", R"({"expires":"soon","password":"s3cret","username":"alice"})",
       allLines, ""},
      {"empty error", R"({"error":"","password":"s3cret","username":"alice"})", allLines, ""},
      {"null error", R"({"error":null,"password":"s3cret","username":"alice"})", allLines, ""},
      {"empty object", "{}", hostLines, ""},
      {"null reply", "null", hostLines, ""},
      {"error with credentials", R"({"error":"no entry","password":"s3cret","username":"alice"})",
       "", ""},
      {"number member", R"({"expires":3600,"password":"s3cret","username":"alice"})", "",
       recvFailed},
      {"object member", R"({"meta":{},"password":"s3cret","username":"alice"})", "", recvFailed},
      {"true member", R"({"password":"s3cret","ok":true})", "", recvFailed},
      {"array reply", "[]", "", recvFailed},
      {"text reply", R"("alice")", "", recvFailed},
      {"not json", "username=alice", "", recvFailed},
      {"line feed in the username", R"({"password":"s3cret","username":"alice\npassword=x"})", "",
       recvFailed + "reply \"username\" holds a line feed\n"},
      {"line feed in the password", R"({"password":"s3cret\nhost=evil.test","username":"alice"})",
       "", recvFailed + "reply \"password\" holds a line feed\n"},
      {"nul in the password", R"({"password":"s3\u0000cret","username":"alice"})", "",
       recvFailed + "reply \"password\" holds a NUL byte\n"},
      // Such a reply is unusable as a whole, as one of the wrong shape is, error or not.
      {"error with a line feed in the username", R"({"error":"no entry","username":"a\nb"})", "",
       recvFailed + "reply \"username\" holds a line feed\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestBroker broker(replying(c.reply));
    const Finished finished = runUnderGit({"get"}, kDefaultInput);
    EXPECT_EQ(finished.out, c.out);
    if (c.errStart.empty()) {
      EXPECT_EQ(finished.err, "");
    } else {
      EXPECT_TRUE(finished.err.starts_with(c.errStart)) << finished.err;
      EXPECT_TRUE(c.errStart.ends_with("\n") ? finished.err == c.errStart
                                             : finished.err.ends_with("\n"))
          << finished.err;
    }
    expectExitStatus(finished, 0);
  }
}

TEST(CredentialHelperTest, ReportsBrokerFailuresAndStillExitsWithZero) {
  struct Case {
    const char* name;
    std::vector<std::string> brokerOptions;  // empty: no broker at all
    std::vector<std::string> errs;           // the diagnostic, or the ones it may be
  };
  const std::string prefix = "git-credential-korvel: ";
  const Case cases[] = {
      {"nobody listens",
       {},
       {prefix + "dial @korvel-broker failed: dial unix @korvel-broker: connect: connection "
                 "refused\n"}},
      {"closed without answering", {"--connections", "1"}, {prefix + "recv failed: EOF\n"}},
      {"reset before answering",
       {"--reset"},
       {prefix + "recv failed: read unix @->@korvel-broker: read: connection reset by peer\n"}},
      {"closed inside the reply",
       {"--reply", kCredentials, "--cut-after", "10"},
       {prefix + "recv failed: unexpected EOF\n"}},
      // The broker may close before or after the request has gone out.
      {"closed at once",
       {"--close-at-once"},
       {prefix + "send failed: write unix @->@korvel-broker: write: broken pipe\n",
        prefix + "send failed: write unix @->@korvel-broker: write: connection reset by peer\n",
        prefix + "recv failed: read unix @->@korvel-broker: read: connection reset by peer\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TestBroker> broker;
    if (!c.brokerOptions.empty()) broker = std::make_unique<TestBroker>(c.brokerOptions);
    const Finished finished = runUnderGit({"get"}, kDefaultInput);
    EXPECT_EQ(finished.out, "");
    EXPECT_NE(std::find(c.errs.begin(), c.errs.end(), finished.err), c.errs.end()) << finished.err;
    expectExitStatus(finished, 0);
  }
}

}  // namespace
}  // namespace credential_tests
