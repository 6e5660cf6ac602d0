// No password of the init URL reaches the process list, a log line or a failure message, in
// whatever form the URL is written, whether it parses or not, and after a redirect; a URL that
// parses still sends its credentials.

#include <gtest/gtest.h>

#include <regex>

#include "tests/init_request/test_servers.h"

namespace init_request_tests {
namespace {

/// The words of /proc/PID/cmdline, joined by spaces.
std::string commandLineOf(pid_t pid) {
  std::string area = harness::readFile("/proc/" + std::to_string(pid) + "/cmdline");
  for (char& c : area)
    if (c == '\0') c = ' ';
  return area;
}

/// Every password below holds "cr3t", which nothing else in the output does.
constexpr std::string_view kSecretMark = "cr3t";

/// Runs the wrapper on `url`, reads its process-list entry once it has started, and sends one
/// tool call. What it logged, and what the process list showed.
struct Seen {
  std::string err;
  std::string commandLine;
};

Seen runAndWatch(const std::string& url) {
  harness::Started wrapper(wrapperArgv(initOptions("GET", url)), wrapperStart());
  EXPECT_TRUE(wrapper.waitForStderr("started subprocess: ")) << wrapper.err();
  Seen seen{"", commandLineOf(wrapper.pid())};
  wrapper.write(toolCallLine(1));
  EXPECT_EQ(wrapper.readStdoutLines(1), toolCallLine(1));
  const harness::Finished done = wrapper.finish();
  EXPECT_EQ(done.ending.code, 0);
  seen.err = done.err;
  return seen;
}

TEST(UrlSecrets, EveryFormOfTheURLHidesItsPasswordAndOneThatParsesSendsIt) {
  RecordingServer server;
  const std::string address = "127.0.0.1:" + std::to_string(server.port());
  struct Case {
    const char* name;
    std::string url;
    std::string shown;          // the URL as a log line or message shows it
    const char* authorization;  // what the server receives; nullptr: no request
    std::string failure;        // the start of the failure, when the init request fails
  };
  // Basic credentials of ann:s3cr3t.
  const char* basic = "Basic YW5uOnMzY3IzdA==";
  const Case cases[] = {
      {"one slash after the scheme", "http:/ann:s3cr3t@" + address + "/one",
       "http:/ann:***@" + address + "/one", basic, ""},
      {"three slashes after the scheme", "http:///ann:s3cr3t@" + address + "/three",
       "http:///ann:***@" + address + "/three", basic, ""},
      {"question mark in the password", "http://ann:s3?cr3t@" + address + "/",
       "http://ann:***@" + address + "/", nullptr, "creating init request: parse \""},
      {"hash in the password", "http://ann:s3#cr3t@" + address + "/",
       "http://ann:***@" + address + "/", nullptr, "creating init request: parse \""},
      {"scheme led by a digit", "9x://ann:s3cr3t@" + address + "/", "9x://ann:***@" + address + "/",
       nullptr, "init request failed ("},
      {"a space before the scheme", " http://ann:s3cr3t@" + address + "/",
       " http://ann:***@" + address + "/", nullptr, "creating init request: parse \""},
      {"a tab before the scheme", "\thttp://ann:s3cr3t@" + address + "/",
       "\\x09http://ann:***@" + address + "/", nullptr, "creating init request: parse \""},
      {"in double quotes", "\"http://ann:s3cr3t@" + address + "/\"",
       "\\\"http://ann:***@" + address + "/\\\"", nullptr, "creating init request: parse \""},
      {"in angle brackets", "<http://ann:s3cr3t@" + address + "/>",
       "<http://ann:***@" + address + "/>", nullptr, "creating init request: parse \""},
      // libcurl reads host ann and port 1234, which no name lookup finds.
      {"digits then a slash in the password", "http://ann:1234/s3cr3t@" + address + "/",
       "http://ann:***@" + address + "/", nullptr, "init request failed ("},
      {"more than a port can be, then a slash", "http://ann:65536/s3cr3t@" + address + "/",
       "http://ann:***@" + address + "/", nullptr, "creating init request: parse \""},
  };
  std::size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Seen seen = runAndWatch(c.url);
    EXPECT_NE(seen.commandLine.find(" --init-url "), std::string::npos) << seen.commandLine;
    EXPECT_EQ(seen.commandLine.find(kSecretMark), std::string::npos) << seen.commandLine;
    EXPECT_EQ(seen.err.find(kSecretMark), std::string::npos) << seen.err;
    EXPECT_NE(seen.err.find(c.shown), std::string::npos) << seen.err;
    const std::vector<RecordedRequest> requests = server.requests();
    if (c.authorization != nullptr) {
      ASSERT_EQ(requests.size(), ++sent) << seen.err;
      EXPECT_EQ(requests.back().header("Authorization"), c.authorization);
      EXPECT_NE(messageStartingWith(seen.err, "[toolprime] init GET " + c.shown + " -> 200 ("), "")
          << seen.err;
    } else {
      EXPECT_EQ(requests.size(), sent);
      EXPECT_NE(messageStartingWith(seen.err, "[toolprime] init failed: " + c.failure), "")
          << seen.err;
    }
  }
  // The failure of the scheme names the URL with its password hidden.
  const Seen digit = runAndWatch("9x://ann:s3cr3t@" + address + "/");
  EXPECT_NE(digit.err.find(": GET \"9x://ann:***@" + address +
                           "/\": unsupported protocol scheme "
                           "\"9x\" (forwarding tools/call anyway)"),
            std::string::npos)
      << digit.err;
}

TEST(UrlSecrets, AFailureAfterARedirectShowsTheUserButNotThePassword) {
  RecordingServer server(
      R"({"/to-close":{"status":302,"headers":[["Location","http://bob:b0bcr3t@127.0.0.1:{port}/close"]]},)"
      R"("/close":{"action":"close"},)"
      R"("/to-bad":{"status":302,"headers":[["Location","http://bob:b0b/cr3t@bad host/"]]}})");
  const std::string port = std::to_string(server.port());
  struct Case {
    const char* name;
    std::string path;
    std::string shown;  // in the failure line
  };
  const Case cases[] = {
      {"the URL redirected to", "/to-close",
       ": GET \"http://bob:***@127.0.0.1:" + port + "/close\": "},
      {"a Location that does not parse", "/to-bad",
       "failed to parse Location header \"http://bob:***@bad host/\": "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const harness::Finished done = runWrapper(initOptions("GET", server.url(c.path)));
    const std::string failed = messageStartingWith(done.err, "[toolprime] init failed: ");
    EXPECT_NE(failed.find(c.shown), std::string::npos) << done.err;
    EXPECT_EQ(done.err.find(kSecretMark), std::string::npos) << done.err;
    EXPECT_EQ(done.out, toolCallLine(1));
  }
}

}  // namespace
}  // namespace init_request_tests
