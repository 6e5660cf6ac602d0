// TLS: certificates checked against the system's authorities or SSL_CERT_FILE / SSL_CERT_DIR,
// HTTP/2 offered and taken when the server picks it, the Referer rule between http and https,
// and the time limits on connecting and on the handshake.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "tests/init_request/test_servers.h"

namespace init_request_tests {
namespace {

/// The lines of the init line's body and the lines after it, up to the next log line.
std::vector<std::string> initBodyLines(const std::string& err) {
  const std::vector<std::string> messages = logMessages(err);
  auto at = std::ranges::find_if(messages, [](const std::string& message) {
    return message.starts_with("[toolprime] init ") && message.find(" -> ") != std::string::npos;
  });
  std::vector<std::string> lines;
  if (at == messages.end()) return lines;
  lines.push_back(at->substr(at->find("): ") + 3));
  for (++at; at != messages.end() && !at->starts_with("[toolprime] "); ++at) lines.push_back(*at);
  return lines;
}

TEST(Tls, Http2IsNegotiatedAndCarriesOnlyTheAllowedHeaders) {
  const TestAuthority authority;
  const ProtocolServer server(authority);
  const harness::Finished done =
      runWrapper(initOptions("POST", server.url("/h2"), {"X-Token: t"}, "abc"), toolCallLine(1),
                 {{"SSL_CERT_FILE", authority.caFile()}});
  std::vector<std::string> lines = initBodyLines(done.err);
  ASSERT_FALSE(lines.empty()) << done.err;
  EXPECT_EQ(lines.front(), "2.0 h2");
  lines.erase(lines.begin());
  std::ranges::sort(lines);
  const std::string hostPort = server.url("").substr(std::string("https://").size());
  std::vector<std::string> expected = {":method: POST",           ":path: /h2", ":scheme: https",
                                       ":authority: " + hostPort, "x-token: t", "content-length: 3",
                                       "accept-encoding: gzip"};
  std::ranges::sort(expected);
  // Besides these only the library's User-Agent.
  ASSERT_EQ(lines.size(), expected.size() + 1) << done.err;
  const auto agent = std::ranges::find_if(
      lines, [](const std::string& line) { return line.starts_with("user-agent: libcurl/"); });
  ASSERT_NE(agent, lines.end()) << done.err;
  lines.erase(agent);
  EXPECT_EQ(lines, expected);
}

TEST(Tls, TrustComesFromTheSystemOrTheCertificateVariables) {
  const TestAuthority authority;
  const RecordingServer server(R"({"*":{"body":"secure"}})",
                               {"--tls", authority.cert("server"), authority.key("server")});
  const RecordingServer otherName(R"({"*":{"body":"secure"}})",
                                  {"--tls", authority.cert("other"), authority.key("other")});
  struct Case {
    const char* name;
    std::string url;
    harness::EnvChanges env;
    bool trusted;
  };
  const Case cases[] = {
      {"SSL_CERT_FILE names the authority",
       server.url("/", "localhost"),
       {{"SSL_CERT_FILE", authority.caFile()}},
       true},
      {"by address", server.url("/", "127.0.0.1"), {{"SSL_CERT_FILE", authority.caFile()}}, true},
      {"scheme in upper case",
       "HTTPS" + server.url("/", "localhost").substr(5),
       {{"SSL_CERT_FILE", authority.caFile()}},
       true},
      {"SSL_CERT_DIR names a directory of authorities",
       server.url("/", "localhost"),
       {{"SSL_CERT_DIR", authority.caDir()}},
       true},
      {"the system's authorities do not know the test authority",
       server.url("/", "localhost"),
       {},
       false},
      {"a certificate for another name",
       otherName.url("/", "127.0.0.1"),
       {{"SSL_CERT_FILE", authority.caFile()}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const harness::Finished done = runWrapper(initOptions("GET", c.url), toolCallLine(1), c.env);
    if (c.trusted) {
      EXPECT_EQ(initBodyLines(done.err), std::vector<std::string>{"secure"}) << done.err;
    } else {
      const std::string failed = messageStartingWith(done.err, "[toolprime] init failed: ");
      EXPECT_TRUE(failed.starts_with("[toolprime] init failed: init request failed (")) << done.err;
      EXPECT_NE(failed.find("GET \"" + c.url + "\": "), std::string::npos) << failed;
      EXPECT_NE(failed.find("certificate"), std::string::npos) << failed;
    }
    EXPECT_EQ(done.out, toolCallLine(1));
  }
  // Only the trusted exchanges got as far as a request; HTTP/1.1 where the server offers only it.
  const std::vector<RecordedRequest> requests = server.requests();
  EXPECT_EQ(requests.size(), 4u);
  for (const RecordedRequest& request : requests) EXPECT_EQ(request.requestLine, "GET / HTTP/1.1");
  EXPECT_TRUE(otherName.requests().empty());
}

TEST(Tls, RefererGoesFromHttpToHttpsButNotBack) {
  const TestAuthority authority;
  const RecordingServer landing;
  const RecordingServer secure(
      R"({"/down":{"status":302,"headers":[["Location",")" + landing.url("/landing") + R"("]]}})",
      {"--tls", authority.cert("server"), authority.key("server")});
  const RecordingServer start(R"({"/up":{"status":307,"headers":[["Location",")" +
                              secure.url("/down", "localhost") + R"("]]}})");
  const harness::Finished done = runWrapper(initOptions("GET", start.url("/up")), toolCallLine(1),
                                            {{"SSL_CERT_FILE", authority.caFile()}});
  ASSERT_EQ(secure.requests().size(), 1u) << done.err;
  ASSERT_EQ(landing.requests().size(), 1u) << done.err;
  EXPECT_EQ(secure.requests()[0].header("Referer"), start.url("/up"));
  EXPECT_FALSE(landing.requests()[0].hasHeader("Referer"));
  EXPECT_EQ(initBodyLines(done.err), std::vector<std::string>{"ok"});
}

TEST(Tls, HandshakeGivesUpAfterTenSeconds) {
#ifdef SANITIZED_BUILD
  GTEST_SKIP() << "a real time limit: checked in the build without sanitizers";
#endif
  const RecordingServer silent("{}", {"--mode", "silent"});
  const harness::Finished done =
      runWrapper(initOptions("GET", silent.url("/").replace(0, 4, "https")));
  const std::string failed = messageStartingWith(done.err, "[toolprime] init failed: ");
  EXPECT_TRUE(failed.starts_with("[toolprime] init failed: init request failed (")) << done.err;
  EXPECT_NE(failed.find("TLS handshake timeout"), std::string::npos) << failed;
  EXPECT_EQ(done.out, toolCallLine(1));
}

TEST(Tls, ConnectingGivesUpAfterThirtySeconds) {
#ifdef SANITIZED_BUILD
  GTEST_SKIP() << "a real time limit: checked in the build without sanitizers";
#endif
  // An address whose handshake never completes, asked directly and after a redirect from a
  // server that keeps its connection open: the first request's connection is no connection of
  // the second, which is held to the limit on connecting, not to the one on the handshake. The
  // wrappers run side by side, so the limit is waited for once.
  const StalledListener stalled;
  const std::string url = "https://127.0.0.1:" + std::to_string(stalled.port()) + "/";
  const RecordingServer redirecting(R"({"/away":{"status":302,"headers":[["Location",")" + url +
                                    R"("]]}})");
  struct Case {
    const char* name;
    std::string url;
  };
  const Case cases[] = {{"directly", url}, {"after a redirect", redirecting.url("/away")}};
  std::vector<std::unique_ptr<harness::Started>> wrappers;
  for (const Case& c : cases) {
    wrappers.push_back(
        std::make_unique<harness::Started>(wrapperArgv(initOptions("GET", c.url)), wrapperStart()));
    wrappers.back()->write(toolCallLine(1));
    wrappers.back()->closeStdin();
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const harness::Finished done = wrappers[i]->finish(std::chrono::seconds(120));
    const std::string failed = messageStartingWith(done.err, "[toolprime] init failed: ");
    EXPECT_TRUE(failed.starts_with("[toolprime] init failed: init request failed (")) << done.err;
    EXPECT_NE(failed.find("connect timeout: no connection within 30s"), std::string::npos)
        << failed;
    EXPECT_EQ(done.out, toolCallLine(1));
  }
  EXPECT_EQ(redirecting.requests().size(), 1u);
}

}  // namespace
}  // namespace init_request_tests
