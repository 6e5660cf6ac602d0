// Requests that cannot be made or get no answer: each gives its one failure line, nothing else
// is logged, the tool call is forwarded all the same, and no secret reaches the log.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/init_request/test_servers.h"

namespace init_request_tests {
namespace {

/// A loopback port on which nothing listens.
int closedPort() {
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);
  return ntohs(address.sin_port);
}

TEST(RequestFailure, EachFailureGivesItsLineAndTheToolCallStillGoesThrough) {
  const RecordingServer server(
      R"({"/close":{"action":"close"},"/garbage":{"raw":"garbage\r\n\r\n"}})");
  const std::string refused = "http://127.0.0.1:" + std::to_string(closedPort());
  struct Case {
    const char* name;
    std::string method;
    std::string url;
    std::vector<std::string> headers;
    std::string failure;  // the message after "[toolprime] init failed: ", up to the cause
    std::string cause;    // a part of the cause
    std::size_t sent;     // requests the server receives
  };
  const Case cases[] = {
      {"method not a token",
       "GE T",
       server.url("/"),
       {},
       "creating init request: invalid method \"GE T\"",
       "",
       0},
      {"port out of range",
       "GET",
       "http://127.0.0.1:99999/",
       {},
       "creating init request: parse \"http://127.0.0.1:99999/\": ",
       "",
       0},
      {"control character in the URL",
       "GET",
       server.url("/a\x01"),
       {},
       "creating init request: parse \"" + server.url("/a\\x01") + "\": ",
       "",
       0},
      {"malformed host with a password",
       "GET",
       "http://ann:s3cret@h[/",
       {},
       "creating init request: parse \"http://ann:***@h[/\": ",
       "",
       0},
      {"password cut short by a slash",
       "GET",
       "http://ann:s3cret/s3cret@127.0.0.1/",
       {},
       "creating init request: parse \"http://ann:***@127.0.0.1/\": ",
       "",
       0},
      {"scheme other than http and https",
       "GET",
       "ftp://127.0.0.1/f",
       {},
       "init request failed (",
       "GET \"ftp://127.0.0.1/f\": unsupported protocol scheme \"ftp\"",
       0},
      {"invalid header name",
       "POST",
       server.url("/"),
       {"Bad Name: v"},
       "init request failed (",
       "POST \"" + server.url("/") + "\": invalid header field name \"Bad Name\"",
       0},
      {"invalid header value, not shown",
       "POST",
       server.url("/"),
       {"X-Secret: s3cret\x01"},
       "init request failed (",
       "POST \"" + server.url("/") + "\": invalid header field value for \"X-Secret\"",
       0},
      {"connection refused, password hidden",
       "GET",
       "http://ann:s3cret@" + refused.substr(7) + "/",
       {},
       "init request failed (",
       "GET \"http://ann:***@" + refused.substr(7) + "/\": ",
       0},
      {"name lookup fails",
       "GET",
       "http://nothing.invalid/",
       {},
       "init request failed (",
       "GET \"http://nothing.invalid/\": ",
       0},
      {"connection closed before the head",
       "GET",
       server.url("/close"),
       {},
       "init request failed (",
       "GET \"" + server.url("/close") + "\": ",
       1},
      {"an answer that is not HTTP",
       "GET",
       server.url("/garbage"),
       {},
       "init request failed (",
       "GET \"" + server.url("/garbage") + "\": ",
       1},
  };
  std::size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const harness::Finished done =
        runWrapper(initOptions(c.method, c.url, c.headers), toolCallLine(1) + toolCallLine(2));
    EXPECT_EQ(done.out, toolCallLine(1) + toolCallLine(2));
    EXPECT_EQ(done.ending.code, 0);
    const std::string failed = messageStartingWith(done.err, "[toolprime] init failed: ");
    EXPECT_TRUE(failed.starts_with("[toolprime] init failed: " + c.failure)) << done.err;
    EXPECT_NE(failed.find(c.cause), std::string::npos) << failed;
    EXPECT_TRUE(failed.ends_with(" (forwarding tools/call anyway)")) << failed;
    // No init line, and no secret anywhere.
    EXPECT_EQ(messageStartingWith(done.err, "[toolprime] init " + c.method), "");
    EXPECT_EQ(done.err.find("s3cret"), std::string::npos) << done.err;
    sent += c.sent;
    EXPECT_EQ(server.requests().size(), sent);
  }
}

// libcurl is loaded at the first tool call; when it cannot be, only the init request fails.
TEST(RequestFailure, ALibcurlThatCannotBeLoadedFailsOnlyTheInitRequest) {
  const harness::TempDir notALibrary;
  notALibrary.write("libcurl.so.4", "not a shared library\n");
  struct Case {
    const char* name;
    std::string libraryDirectory;  // searched first for libcurl.so.4
    std::string cause;
  };
  const Case cases[] = {
      {"a file that is no library", notALibrary.path(), notALibrary.path() + "/libcurl.so.4: "},
      {"a library without libcurl's functions", STAND_IN_LIBCURL_DIR,
       "curl_global_init not found in libcurl.so.4"},
      {"a release older than the oldest supported", OLD_LIBCURL_DIR,
       "libcurl 7.84.0 is older than 7.85.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input =
        "{\"jsonrpc\":\"2.0\",\"method\":\"ping\"}\n" + toolCallLine(1) + toolCallLine(2);
    const harness::Finished done = runWrapper(initOptions("GET", "http://ann:s3cret@127.0.0.1:9/"),
                                              input, {{"LD_LIBRARY_PATH", c.libraryDirectory}});
    EXPECT_EQ(done.out, input);
    EXPECT_EQ(done.ending.code, 0);
    const std::string failed = messageStartingWith(done.err, "[toolprime] init failed: ");
    EXPECT_TRUE(failed.starts_with("[toolprime] init failed: init request failed (")) << done.err;
    EXPECT_NE(failed.find("): GET \"http://ann:***@127.0.0.1:9/\": loading libcurl: "),
              std::string::npos)
        << failed;
    EXPECT_NE(failed.find(c.cause), std::string::npos) << failed;
    EXPECT_EQ(done.err.find("s3cret"), std::string::npos) << done.err;
  }
  // A method that cannot be sent is refused before libcurl is loaded at all.
  const harness::Finished done =
      runWrapper(initOptions("GE T", "http://127.0.0.1:9/"), toolCallLine(1),
                 {{"LD_LIBRARY_PATH", notALibrary.path()}});
  EXPECT_EQ(messageStartingWith(done.err, "[toolprime] init failed: "),
            "[toolprime] init failed: creating init request: invalid method \"GE T\" (forwarding "
            "tools/call anyway)")
      << done.err;
}

}  // namespace
}  // namespace init_request_tests
