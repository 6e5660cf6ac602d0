// What reaches the wire: the method as given, the body with its length, the user's headers by
// the canonicalisation and last-wins rules, and of the client's own headers only Host,
// User-Agent, Content-Length, Accept-Encoding and Basic credentials.

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/init_request/test_servers.h"

namespace init_request_tests {
namespace {

std::string defaultUserAgent() {
  return std::string("User-Agent: libcurl/") + curl_version_info(CURLVERSION_NOW)->version;
}

std::vector<std::string> sorted(std::vector<std::string> lines) {
  std::ranges::sort(lines);
  return lines;
}

struct WireCase {
  const char* name;
  std::string method;
  std::vector<std::string> entries;
  std::string body;
  std::vector<std::string> headers;  // besides Host; "UA" stands for the default User-Agent
};

TEST(WireHeaders, NothingButTheAllowedHeadersReachTheServer) {
  const std::string ua = defaultUserAgent();
  const std::string gzip = "Accept-Encoding: gzip";
  const std::string bigBody(120000, 'b');  // near the longest argument allowed
  const WireCase cases[] = {
      {"GET without anything", "GET", {}, "", {ua, gzip}},
      {"POST without body announces a length of 0",
       "POST",
       {},
       "",
       {ua, gzip, "Content-Length: 0"}},
      {"PUT without body announces a length of 0", "PUT", {}, "", {ua, gzip, "Content-Length: 0"}},
      {"PATCH without body announces a length of 0",
       "PATCH",
       {},
       "",
       {ua, gzip, "Content-Length: 0"}},
      {"lower-case post is another method: no length", "post", {}, "", {ua, gzip}},
      {"DELETE without body: no length", "DELETE", {}, "", {ua, gzip}},
      {"GET with a body", "GET", {}, "abc", {ua, gzip, "Content-Length: 3"}},
      {"custom method with a body", "PURGE", {}, R"({"a":1})", {ua, gzip, "Content-Length: 7"}},
      {"a large body goes without Expect",
       "POST",
       {},
       bigBody,
       {ua, gzip, "Content-Length: " + std::to_string(bigBody.size())}},
      {"canonical names, last entry wins, odd entries kept or skipped",
       "GET",
       {"x-token: a", "X-TOKEN: b", "NoSpace:1", "K: a: b", "x-empty: "},
       "",
       {ua, gzip, "X-Token: b", "K: a: b", "X-Empty:"}},
      {"host, length, transfer-encoding and trailer entries are not sent as given",
       "POST",
       {"Host: evil.test", "Content-Length: 99", "Transfer-Encoding: chunked", "Trailer: X-T"},
       "hello",
       {ua, gzip, "Content-Length: 5"}},
      {"own user agent replaces the default",
       "GET",
       {"user-agent: mine/2"},
       "",
       {"User-Agent: mine/2", gzip}},
      {"empty user agent sends none", "GET", {"User-Agent: "}, "", {gzip}},
      {"own accept encoding: no gzip of the client",
       "GET",
       {"Accept-Encoding: br"},
       "",
       {ua, "Accept-Encoding: br"}},
      {"empty accept encoding: gzip asked", "GET", {"Accept-Encoding: "}, "", {ua, gzip}},
      {"range: no gzip", "GET", {"Range: bytes=0-3"}, "", {ua, "Range: bytes=0-3"}},
      {"HEAD: no gzip", "HEAD", {}, "", {ua}},
      {"HEAD with a body sends the body", "HEAD", {}, "xyz", {ua, "Content-Length: 3"}},
      {"own content type and accept are sent",
       "POST",
       {"content-type: application/json", "accept: text/plain"},
       "{}",
       {ua, gzip, "Content-Type: application/json", "Accept: text/plain", "Content-Length: 2"}},
  };
  RecordingServer server;
  std::size_t seen = 0;
  for (const WireCase& c : cases) {
    SCOPED_TRACE(c.name);
    const harness::Finished done =
        runWrapper(initOptions(c.method, server.url("/wire"), c.entries, c.body));
    const std::vector<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), seen + 1) << done.err;
    const RecordedRequest& request = requests[seen++];
    EXPECT_EQ(request.requestLine, c.method + " /wire HTTP/1.1");
    std::vector<std::string> expected = c.headers;
    expected.push_back("Host: 127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(sorted(request.headers), sorted(expected));
    EXPECT_TRUE(request.body == c.body) << "body of " << request.body.size() << " bytes";
    EXPECT_NE(messageStartingWith(done.err, "[toolprime] init " + c.method + " "), "") << done.err;
  }
}

TEST(WireHeaders, BasicCredentialsComeFromTheURLUnlessAnAuthorizationIsGiven) {
  struct Case {
    const char* name;
    std::vector<std::string> entries;
    const char* authorization;
  };
  const Case cases[] = {
      {"from the URL", {}, "Basic YW5uOnMzY3JldA=="},
      {"empty entry: from the URL", {"Authorization: "}, "Basic YW5uOnMzY3JldA=="},
      {"own entry wins", {"authorization: Bearer t"}, "Bearer t"},
  };
  RecordingServer server;
  std::size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string url = "http://ann:s3cret@127.0.0.1:" + std::to_string(server.port()) + "/";
    const harness::Finished done = runWrapper(initOptions("GET", url, c.entries));
    const std::vector<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), seen + 1) << done.err;
    const RecordedRequest& request = requests[seen++];
    EXPECT_EQ(request.header("Authorization"), c.authorization);
    EXPECT_EQ(std::ranges::count_if(
                  request.headers,
                  [](const std::string& line) { return line.starts_with("Authorization:"); }),
              1);
    // The password reaches the server, never the log.
    EXPECT_EQ(done.err.find("s3cret"), std::string::npos) << done.err;
    EXPECT_NE(done.err.find("init GET http://ann:***@127.0.0.1:"), std::string::npos) << done.err;
  }
}

TEST(WireHeaders, AnyUserInformationInTheURLGivesBasicCredentials) {
  struct Case {
    const char* userInformation;  // before the host
    const char* authorization;
  };
  const Case cases[] = {
      {"ann@", "Basic YW5uOg=="},
      {":s3cret@", "Basic OnMzY3JldA=="},
      {"", ""},
  };
  RecordingServer server;
  std::size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.userInformation);
    const std::string url = std::string("http://") + c.userInformation +
                            "127.0.0.1:" + std::to_string(server.port()) + "/";
    const harness::Finished done = runWrapper(initOptions("GET", url));
    const std::vector<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), seen + 1) << done.err;
    EXPECT_EQ(requests[seen++].header("Authorization"), c.authorization);
  }
}
}  // namespace
}  // namespace init_request_tests
