// The helper as the real git on this machine starts it: through `git credential fill` and
// through a clone over HTTPS from a local server that asks for Basic credentials.

#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/credential/git_home.h"
#include "tests/harness/process_harness.h"
#include "tests/harness/test_broker.h"

namespace credential_tests {
namespace {

using harness::Finished;
using harness::replying;
using harness::Started;
using harness::TempDir;
using harness::TestBroker;

const std::string kRefusal = "git-credential-korvel: refusing to serve - not invoked by git";
const std::string kCredentials = R"({"username":"alice","password":"s3cret"})";

TEST(RealGitTest, GitStartsTheHelperAndReceivesTheBrokersCredentials) {
  const GitHome home;
  home.configure("[credential]\n\thelper = korvel\n");
  TestBroker broker(replying(kCredentials));
  const Finished finished =
      home.git({"credential", "fill"}, "protocol=https\nhost=example.test\n\n");
  EXPECT_EQ(finished.out, "protocol=https\nhost=example.test\nusername=alice\npassword=s3cret\n");
  EXPECT_EQ(finished.err, "");
  EXPECT_EQ(finished.ending.code, 0);
  EXPECT_EQ(broker.requests(), R"({"host":"example.test","op":"get","protocol":"https"})"
                               "\n");
}

TEST(RealGitTest, GitGetsNothingWhenTheBrokerReportsAnError) {
  const GitHome home;
  home.configure("[credential]\n\thelper = korvel\n");
  TestBroker broker(replying(R"({"error":"no entry","password":"s3cret","username":"alice"})"));
  const Finished finished =
      home.git({"credential", "fill"}, "protocol=https\nhost=example.test\n\n");
  EXPECT_TRUE(broker.contacted());
  EXPECT_EQ(finished.out.find("alice"), std::string::npos) << finished.out;
  EXPECT_EQ(finished.out.find("s3cret"), std::string::npos) << finished.out;
  // With prompts turned off git has no other source and gives up.
  EXPECT_NE(finished.ending.code, 0);
  EXPECT_NE(finished.err.find("terminal prompts disabled"), std::string::npos) << finished.err;
  EXPECT_EQ(finished.err.find("git-credential-korvel"), std::string::npos) << finished.err;
}

TEST(RealGitTest, OnlyTheShortHelperNamePassesTheParentCheck) {
  struct Case {
    const char* name;
    std::string helper;
    bool served;
  };
  const Case cases[] = {
      {"short name", "korvel", true},
      // git runs a path through the shell, which then is the helper's parent.
      {"absolute path", CREDENTIAL_HELPER_BIN, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GitHome home;
    home.configure("[credential]\n\thelper = " + c.helper + "\n");
    TestBroker broker(replying(kCredentials));
    const Finished finished =
        home.git({"credential", "fill"}, "protocol=https\nhost=example.test\n\n");
    EXPECT_EQ(broker.contacted(), c.served);
    EXPECT_EQ(finished.out.find("password=s3cret") != std::string::npos, c.served) << finished.out;
    EXPECT_EQ(finished.err.find(kRefusal) != std::string::npos, !c.served) << finished.err;
  }
}

/// A bare repository with one commit, served over HTTPS by the Basic-auth git server fixture
/// with a certificate from a throw-away authority.
class BasicAuthGitServer {
 public:
  BasicAuthGitServer() {
    const std::string ca = dir_.path() + "/ca";
    dir_.write("ca/.keep", "");
    EXPECT_EQ(harness::run({"/bin/sh", TESTS_ROOT_DIR "/fixtures/make_test_authority.sh", ca})
                  .ending.code,
              0);
    caFile_ = ca + "/ca.pem";
    makeRepository();
    logPath_ = dir_.path() + "/requests.log";
    server_ = std::make_unique<Started>(std::vector<std::string>{
        PYTHON_BIN, TESTS_ROOT_DIR "/fixtures/basic_auth_git_server.py", "--root",
        dir_.path() + "/served", "--user", "alice", "--password", "s3cret", "--tls",
        ca + "/server.pem", ca + "/server.key", "--log", logPath_});
    const std::string port = server_->readStdoutLines(1);
    EXPECT_FALSE(port.empty()) << "the git server did not start";
    url_ = "https://localhost:" + port.substr(0, port.find('\n')) + "/repo.git";
  }

  const std::string& caFile() const { return caFile_; }
  const std::string& url() const { return url_; }
  /// "host:port" as git names it to a credential helper.
  std::string hostAndPort() const {
    const std::string rest = url_.substr(std::string("https://").size());
    return rest.substr(0, rest.find('/'));
  }
  /// One line per request: "401 PATH" when refused, "200 alice PATH" when let in.
  std::string log() const { return harness::readFile(logPath_); }

 private:
  void makeRepository() {
    const GitHome home;
    const std::string bare = dir_.path() + "/served/repo.git";
    const std::string work = dir_.path() + "/work";
    dir_.write("work/greeting.txt", "hello\n");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"init", "-q", "--bare", "-b", "main", bare},
             {"-C", work, "init", "-q", "-b", "main"},
             {"-C", work, "add", "greeting.txt"},
             {"-C", work, "-c", "user.name=Test", "-c", "user.email=test@example.test", "commit",
              "-q", "-m", "greeting"},
             {"-C", work, "push", "-q", bare, "main"}}) {
      const Finished finished = home.git(args);
      EXPECT_EQ(finished.ending.code, 0) << finished.err;
    }
  }

  TempDir dir_;
  std::string caFile_;
  std::string logPath_;
  std::string url_;
  std::unique_ptr<Started> server_;
};

/// Clones from one server for the whole suite: its authority and keys take a while to make.
class CloneTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = std::make_unique<BasicAuthGitServer>(); }
  static void TearDownTestSuite() { server_.reset(); }

  const BasicAuthGitServer& server() const { return *server_; }

  /// What the server has logged since this test began.
  std::string serverLog() const { return server_->log().substr(loggedBefore_); }

 private:
  static inline std::unique_ptr<BasicAuthGitServer> server_;
  std::size_t loggedBefore_ = server_->log().size();
};

TEST_F(CloneTest, CloneOverHttpsTakesBasicCredentialsFromTheBroker) {
  GitHome home;
  home.trust(server().caFile());
  // The helper configured for this one host only.
  home.configure("[credential \"https://" + server().hostAndPort() + "\"]\n\thelper = korvel\n");
  TestBroker broker(replying(kCredentials));

  const Finished clone = home.git({"clone", "-q", server().url(), "copy"});
  EXPECT_EQ(clone.ending.code, 0) << clone.err;
  EXPECT_EQ(clone.err, "");
  EXPECT_EQ(harness::readFile(home.path() + "/copy/greeting.txt"), "hello\n");
  EXPECT_EQ(broker.requests(),
            R"({"host":")" + server().hostAndPort() + R"(","op":"get","protocol":"https"})" + "\n");
  const std::string log = serverLog();
  EXPECT_NE(log.find("401 /repo.git/info/refs"), std::string::npos) << log;
  EXPECT_NE(log.find("200 alice /repo.git/git-upload-pack"), std::string::npos) << log;
}

TEST_F(CloneTest, CloneWithTheHelperGivenAsAPathIsRefused) {
  GitHome home;
  home.trust(server().caFile());
  home.configure(std::string("[credential]\n\thelper = ") + CREDENTIAL_HELPER_BIN + "\n");
  TestBroker broker(replying(kCredentials));

  const Finished clone = home.git({"clone", "-q", server().url(), "copy"});
  EXPECT_NE(clone.ending.code, 0);
  EXPECT_NE(clone.err.find(kRefusal), std::string::npos) << clone.err;
  EXPECT_FALSE(broker.contacted());
  const std::string log = serverLog();
  EXPECT_NE(log.find("401 "), std::string::npos) << log;
  EXPECT_EQ(log.find("200 "), std::string::npos) << log;
}

}  // namespace
}  // namespace credential_tests
