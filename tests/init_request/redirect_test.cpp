// Redirects are followed by the client's own rules: the method and body after each status, the
// credential headers kept within the first host's domain only, the Referer, Basic credentials
// from each request's own URL, and at most ten requests.

#include <gtest/gtest.h>

#include "tests/init_request/test_servers.h"

namespace init_request_tests {
namespace {

/// A script answer that redirects with `status` to `location`.
std::string redirect(int status, const std::string& location) {
  return R"({"status":)" + std::to_string(status) + R"(,"headers":[["Location",")" + location +
         R"("]]})";
}

TEST(Redirects, MethodAndBodyAfterEachStatus) {
  struct Case {
    const char* name;
    int status;
    std::string method;
    std::string body;
    std::string nextLine;
    std::string nextBody;
    bool nextLength;
  };
  const Case cases[] = {
      {"301 POST becomes GET without body", 301, "POST", "data", "GET /final HTTP/1.1", "", false},
      {"302 PUT becomes GET without body", 302, "PUT", "data", "GET /final HTTP/1.1", "", false},
      {"303 POST becomes GET without body", 303, "POST", "data", "GET /final HTTP/1.1", "", false},
      {"303 HEAD stays HEAD", 303, "HEAD", "", "HEAD /final HTTP/1.1", "", false},
      {"307 POST is sent again with its body", 307, "POST", "data", "POST /final HTTP/1.1", "data",
       true},
      {"308 custom method is sent again with its body", 308, "purge", "data",
       "purge /final HTTP/1.1", "data", true},
      {"307 POST without body keeps its zero length", 307, "POST", "", "POST /final HTTP/1.1", "",
       true},
  };
  std::string script = R"({"/final":{"body":"done"})";
  for (int status : {301, 302, 303, 307, 308})
    script += ",\"/s" + std::to_string(status) + "\":" + redirect(status, "/final");
  RecordingServer server(script + "}");
  std::size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const harness::Finished done =
        runWrapper(initOptions(c.method, server.url("/s" + std::to_string(c.status)), {}, c.body));
    const std::vector<RecordedRequest> requests = server.requests();
    ASSERT_EQ(requests.size(), seen + 2) << done.err;
    const RecordedRequest& next = requests[seen + 1];
    seen += 2;
    EXPECT_EQ(next.requestLine, c.nextLine);
    EXPECT_EQ(next.body, c.nextBody);
    EXPECT_EQ(next.hasHeader("Content-Length"), c.nextLength);
    if (c.nextLength) {
      EXPECT_EQ(next.header("Content-Length"), std::to_string(c.nextBody.size()));
    }
    EXPECT_NE(
        messageStartingWith(done.err, "[toolprime] init " + c.method + " " +
                                          server.url("/s" + std::to_string(c.status)) + " -> 200 "),
        "")
        << done.err;
  }
}

TEST(Redirects, CredentialHeadersStayWithinTheFirstHostsDomainAndNeverComeBack) {
  // 127.0.0.1 -> 127.0.0.1 -> localhost -> 127.0.0.1: the same server under two names.
  RecordingServer server(
      "{"
      R"("/a":)" +
      redirect(302, "http://127.0.0.1:{port}/b") + R"(,"/b":)" +
      redirect(307, "http://localhost:{port}/c") + R"(,"/c":)" +
      redirect(302, "http://127.0.0.1:{port}/d") + "}");
  const std::vector<std::string> credentials = {
      "Authorization: Bearer t", "Www-Authenticate: Basic", "Cookie: c=1",
      "Cookie2: $Version=1",     "Proxy-Authorization: p",  "Proxy-Authenticate: Basic"};
  std::vector<std::string> entries = credentials;
  entries.push_back("X-Keep: k");
  const harness::Finished done = runWrapper(initOptions("POST", server.url("/a"), entries, "b"));
  const std::vector<RecordedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 4u) << done.err;
  const std::string first = "http://127.0.0.1:" + std::to_string(server.port());
  const std::string second = "http://localhost:" + std::to_string(server.port());
  struct Expected {
    const char* name;
    bool credentials;
    std::string referer;
  };
  const Expected expected[] = {
      {"first request", true, ""},
      {"same host", true, first + "/a"},
      {"other host", false, first + "/b"},
      {"back on the first host", false, second + "/c"},
  };
  for (std::size_t i = 0; i < requests.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    for (const std::string& entry : credentials) {
      const std::string name = entry.substr(0, entry.find(':'));
      EXPECT_EQ(requests[i].hasHeader(name), expected[i].credentials) << name;
      if (expected[i].credentials) {
        EXPECT_EQ(requests[i].header(name), entry.substr(name.size() + 2));
      }
    }
    EXPECT_EQ(requests[i].header("X-Keep"), "k");
    EXPECT_EQ(requests[i].header("Referer"), expected[i].referer);
    EXPECT_EQ(requests[i].hasHeader("Referer"), !expected[i].referer.empty());
  }
}

TEST(Redirects, BasicCredentialsComeFromEachRequestsOwnURL) {
  RecordingServer server(
      "{"
      R"("/a":)" +
      redirect(302, "http://bob:b0b@localhost:{port}/b") + R"(,"/b":)" +
      redirect(302, "http://127.0.0.1:{port}/c") + "}");
  const std::string url = "http://ann:s3cret@127.0.0.1:" + std::to_string(server.port()) + "/a";
  const harness::Finished done = runWrapper(initOptions("GET", url));
  const std::vector<RecordedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 3u) << done.err;
  EXPECT_EQ(requests[0].header("Authorization"), "Basic YW5uOnMzY3JldA==");  // ann:s3cret
  EXPECT_EQ(requests[1].header("Authorization"), "Basic Ym9iOmIwYg==");      // bob:b0b
  EXPECT_FALSE(requests[2].hasHeader("Authorization"));
  // A Referer never names the user information of the URL before.
  EXPECT_EQ(requests[1].header("Referer"),
            "http://127.0.0.1:" + std::to_string(server.port()) + "/a");
  EXPECT_EQ(requests[2].header("Referer"),
            "http://localhost:" + std::to_string(server.port()) + "/b");
  EXPECT_EQ(done.err.find("s3cret"), std::string::npos) << done.err;
}

TEST(Redirects, TenRequestsAtMost) {
  // /ok1 .. /ok9 redirect onwards and /ok10 answers; /loop1 .. /loop10 all redirect onwards.
  std::string script = R"({"/ok10":{"body":"tenth"})";
  for (int i = 1; i <= 10; ++i) {
    if (i < 10)
      script += ",\"/ok" + std::to_string(i) + "\":" + redirect(301, "/ok" + std::to_string(i + 1));
    script +=
        ",\"/loop" + std::to_string(i) + "\":" + redirect(302, "/loop" + std::to_string(i + 1));
  }
  RecordingServer server(script + "}");

  const harness::Finished ten = runWrapper(initOptions("GET", server.url("/ok1")));
  EXPECT_EQ(server.requests().size(), 10u);
  EXPECT_NE(
      messageStartingWith(ten.err, "[toolprime] init GET " + server.url("/ok1") + " -> 200 ("), "")
      << ten.err;
  EXPECT_NE(ten.err.find("): tenth"), std::string::npos);

  const harness::Finished loop = runWrapper(initOptions("GET", server.url("/loop1")));
  EXPECT_EQ(server.requests().size(), 20u);
  const std::string failed = messageStartingWith(loop.err, "[toolprime] init failed: ");
  EXPECT_TRUE(failed.starts_with("[toolprime] init failed: init request failed (")) << loop.err;
  EXPECT_TRUE(failed.ends_with(": GET \"" + server.url("/loop10") +
                               "\": stopped after 10 requests (forwarding tools/call anyway)"))
      << failed;
  EXPECT_EQ(messageStartingWith(loop.err, "[toolprime] init GET"), "");
  EXPECT_EQ(loop.out, toolCallLine(1));
}

TEST(Redirects, LocationsResolveAgainstTheRequestAndBadOnesFail) {
  RecordingServer server(
      "{"
      R"("/dir/page":)" +
      redirect(303, "next?x=1") + R"(,"/bad":)" + redirect(302, "http://bad host/") +
      R"(,"/ftp":)" + redirect(302, "ftp://127.0.0.1/file") + "}");

  const harness::Finished relative = runWrapper(initOptions("GET", server.url("/dir/page")));
  std::vector<RecordedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 2u) << relative.err;
  EXPECT_EQ(requests[1].requestLine, "GET /dir/next?x=1 HTTP/1.1");

  const harness::Finished bad = runWrapper(initOptions("GET", server.url("/bad")));
  EXPECT_EQ(server.requests().size(), 3u);
  EXPECT_NE(bad.err.find(": GET \"" + server.url("/bad") +
                         "\": failed to parse Location header \"http://bad host/\": "),
            std::string::npos)
      << bad.err;

  const harness::Finished ftp = runWrapper(initOptions("GET", server.url("/ftp")));
  EXPECT_EQ(server.requests().size(), 4u);
  EXPECT_NE(ftp.err.find(": GET \"ftp://127.0.0.1/file\": unsupported protocol scheme \"ftp\""),
            std::string::npos)
      << ftp.err;
  for (const harness::Finished* done : {&bad, &ftp}) {
    EXPECT_NE(messageStartingWith(done->err, "[toolprime] init failed: init request failed ("), "");
    EXPECT_EQ(done->out, toolCallLine(1));
  }
}

TEST(Redirects, EachRequestTakesItsOwnProxyDecision) {
  // The recording server stands in for the proxy of the first request, which names a host that
  // does not resolve, and for the loopback server the redirect then goes to directly.
  RecordingServer server(
      "{"
      R"("/a":)" +
      redirect(302, "http://127.0.0.1:{port}/b") + "}");
  const harness::Finished done =
      runWrapper(initOptions("GET", "http://target.invalid/a"), toolCallLine(1),
                 {{"HTTP_PROXY", "http://127.0.0.1:" + std::to_string(server.port())}});
  const std::vector<RecordedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 2u) << done.err;
  EXPECT_EQ(requests[0].requestLine, "GET http://target.invalid/a HTTP/1.1");
  EXPECT_EQ(requests[1].requestLine, "GET /b HTTP/1.1");
  EXPECT_EQ(requests[1].header("Referer"), "http://target.invalid/a");
  EXPECT_NE(messageStartingWith(done.err, "[toolprime] init GET http://target.invalid/a -> 200 ("),
            "")
      << done.err;
}

}  // namespace
}  // namespace init_request_tests
