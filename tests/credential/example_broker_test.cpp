// The example broker of examples/file_broker.py against the real helper, git and the probe: it
// must speak exactly what the clients expect, keep its credentials file private and serve
// only its own user.

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/credential/git_home.h"
#include "tests/harness/process_harness.h"
#include "tests/harness/test_broker.h"

namespace credential_tests {
namespace {

using namespace std::chrono_literals;
using harness::Finished;
using harness::TempDir;
using harness::TestBroker;

const std::string kExampleBroker = EXAMPLES_DIR "/file_broker.py";
const std::string kCredentialsFile = R"({
  "git.example.com": {"username": "alice", "password": "s3cret"},
  "git.example.com:8443": {"username": "bob", "password": "p&ss<word>"}
}
)";

/// The example broker serving `file`, started as the test broker harness starts a fixture: the
/// broker is listening once the harness returns.
TestBroker::Options brokerOn(const std::string& file) {
  return {.arguments = {file}, .script = kExampleBroker, .records = false};
}

Finished fill(const GitHome& home, const std::string& host) {
  return home.git({"credential", "fill"}, "protocol=https\nhost=" + host + "\n\n");
}

TEST(ExampleBroker, ServesGitThroughTheHelperAndAnswersTheProbe) {
  const TempDir dir;
  const std::string file = dir.write("credentials.json", kCredentialsFile, 0600);
  TestBroker broker(brokerOn(file));
  ASSERT_TRUE(broker.listening());
  GitHome home;
  home.configure("[credential]\n\thelper = korvel\n");

  const Finished served = fill(home, "git.example.com");
  EXPECT_EQ(served.out, "protocol=https\nhost=git.example.com\nusername=alice\npassword=s3cret\n");
  EXPECT_EQ(served.err, "");
  EXPECT_EQ(served.ending.code, 0);
  // The port is part of the host's key.
  EXPECT_EQ(fill(home, "git.example.com:8443").out,
            "protocol=https\nhost=git.example.com:8443\nusername=bob\npassword=p&ss<word>\n");

  // A host the file does not name: the broker's "error", which the helper keeps to itself, so
  // git, without prompts, gives up.
  const Finished unknown = fill(home, "other.example.com");
  EXPECT_EQ(unknown.out.find("password="), std::string::npos) << unknown.out;
  EXPECT_NE(unknown.ending.code, 0);
  EXPECT_NE(unknown.err.find("terminal prompts disabled"), std::string::npos) << unknown.err;
  EXPECT_EQ(unknown.err.find("git-credential-korvel"), std::string::npos) << unknown.err;

  const Finished probed = harness::run({BROKER_PROBE_BIN});
  EXPECT_EQ(probed.out, "{\"hosts\":2,\"status\":\"ok\"}\n");
}

TEST(ExampleBroker, RefusesToStartWithAFileOthersCanRead) {
  for (const int mode : {0640, 0604, 0644, 0660}) {
    SCOPED_TRACE(mode);
    const TempDir dir;
    const std::string file = dir.write("credentials.json", kCredentialsFile, 0600);
    ASSERT_EQ(::chmod(file.c_str(), static_cast<mode_t>(mode)), 0);
    // A broker that starts anyway would listen until the limit ends it.
    const Finished refused = harness::run({PYTHON_BIN, kExampleBroker, file}, {}, {}, 20s);
    EXPECT_TRUE(refused.ending.exited);
    EXPECT_EQ(refused.ending.code, 1);
    EXPECT_NE(refused.err.find("refusing " + file + ": its group or other users can read it"),
              std::string::npos)
        << refused.err;
    // Nothing listens.
    EXPECT_EQ(harness::run({BROKER_PROBE_BIN}).out.rfind("dial @korvel-broker failed: ", 0), 0u);
  }
}

// Any local user can connect to the abstract name: a client of another user gets the broker's
// "error", never a password. The probe, run as that user, accepts a broker that runs as root.
TEST(ExampleBroker, AnswersOtherUsersWithAnError) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the probe as another user";
  const TempDir dir;
  const std::string file = dir.write("credentials.json", kCredentialsFile, 0600);
  TestBroker broker(brokerOn(file));
  ASSERT_TRUE(broker.listening());
  const TempDir shared;
  std::vector<std::string> argv = harness::asUser(harness::kNobody);
  argv.push_back(harness::copyForOtherUsers(shared, BROKER_PROBE_BIN));
  const Finished probed = harness::run(argv);
  EXPECT_EQ(probed.out, "{\"error\":\"refusing a client of uid 65534\"}\n");
}

}  // namespace
}  // namespace credential_tests
