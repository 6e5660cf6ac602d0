// How the answer is read and reported: the init line, success below 400, the failure line with
// the body again from 400 on, gzip, bodies cut short and over-long bodies.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "tests/init_request/test_servers.h"

namespace init_request_tests {
namespace {

const std::string intercepted = "[toolprime] intercepted tools/call, triggering init";

/// The wrapper's messages from the intercepted line on.
std::vector<std::string> initMessages(const std::string& err) {
  const std::vector<std::string> all = logMessages(err);
  const auto from = std::ranges::find(all, intercepted);
  return {from, all.end()};
}

/// "[toolprime] init GET URL -> STATUS (" with the elapsed time cut out of the message, so
/// that whole messages can be compared.
std::string withoutElapsed(const std::string& message) {
  static const std::regex elapsed(R"(\(([0-9]+(\.[0-9]+)?(ns|µs|ms|s)|([0-9]+[hm])+[0-9.]+s)\))");
  return std::regex_replace(message, elapsed, "(T)", std::regex_constants::format_first_only);
}

TEST(InitResponse, StatusDecidesSuccessAndTheBodyIsLoggedAsItIs) {
  struct Case {
    const char* name;
    std::string answer;
    std::vector<std::string> messages;  // after the intercepted line, elapsed time as (T)
  };
  const std::string url = "URL";
  const Case cases[] = {
      {"200", R"({"status":200,"body":"fine"})", {"[toolprime] init GET URL -> 200 (T): fine"}},
      {"399 is success",
       R"({"status":399,"body":"odd"})",
       {"[toolprime] init GET URL -> 399 (T): odd"}},
      {"400 is failure, the body shown twice",
       R"({"status":400,"body":"bad"})",
       {"[toolprime] init GET URL -> 400 (T): bad",
        "[toolprime] init failed: init request returned 400: bad (forwarding tools/call anyway)"}},
      {"500 with an empty body",
       R"({"status":500})",
       {"[toolprime] init GET URL -> 500 (T): ",
        "[toolprime] init failed: init request returned 500:  (forwarding tools/call anyway)"}},
      {"a body ending in a line feed adds no second one",
       R"({"body":"line\n"})",
       {"[toolprime] init GET URL -> 200 (T): line"}},
      {"a body with line breaks spans lines, only the first dated",
       R"({"body":"a\nb\n\nc"})",
       {"[toolprime] init GET URL -> 200 (T): a", "b", "", "c"}},
      {"304 is not followed", R"({"status":304})", {"[toolprime] init GET URL -> 304 (T): "}},
      {"a redirect without Location is not followed",
       R"({"status":302,"body":"stay"})",
       {"[toolprime] init GET URL -> 302 (T): stay"}},
      {"an empty Location is no location",
       R"({"status":302,"headers":[["Location",""]],"body":"stay"})",
       {"[toolprime] init GET URL -> 302 (T): stay"}},
      {"gzip answer to the client's own gzip is decompressed",
       R"({"body":"unpacked text","gzip":true})",
       {"[toolprime] init GET URL -> 200 (T): unpacked text"}},
      {"a body cut short by the server is what arrived",
       R"({"body":"partial","length":100})",
       {"[toolprime] init GET URL -> 200 (T): partial"}},
  };
  std::string script = "{";
  for (std::size_t i = 0; i < std::size(cases); ++i)
    script += (i ? ",\"/c" : "\"/c") + std::to_string(i) + "\":" + cases[i].answer;
  RecordingServer server(script + "}");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string shown = server.url("/c" + std::to_string(i));
    const testing_support::Finished done =
        runWrapper(initOptions("GET", shown), toolCallLine(1) + toolCallLine(2));
    std::vector<std::string> messages = initMessages(done.err);
    ASSERT_FALSE(messages.empty()) << done.err;
    messages.erase(messages.begin());
    for (std::string& message : messages) {
      message = withoutElapsed(message);
      if (const std::size_t at = message.find(shown); at != std::string::npos)
        message.replace(at, shown.size(), url);
    }
    EXPECT_EQ(messages, c.messages) << done.err;
    // Whatever the answer, both tool calls reach the child, in order, and the status is the
    // child's.
    EXPECT_EQ(done.out, toolCallLine(1) + toolCallLine(2));
    EXPECT_EQ(done.ending.code, 0);
  }
}

TEST(InitResponse, ElapsedTimeIsPrintedInTheDurationForm) {
  RecordingServer server;
  const testing_support::Finished done = runWrapper(initOptions("GET", server.url("/")));
  const std::regex initLine(R"(\[toolprime\] init GET http://127\.0\.0\.1:[0-9]+/ -> 200 \()"
                            R"(([1-9][0-9]*(\.[0-9]*[1-9])?(ns|µs|ms|s))\): ok)");
  EXPECT_TRUE(std::regex_match(messageStartingWith(done.err, "[toolprime] init "), initLine))
      << done.err;
}

TEST(InitResponse, OwnAcceptEncodingGetsTheBodyExactlyAsSent) {
  RecordingServer server(R"({"/z":{"body":"packed","gzip":true}})");
  const testing_support::Finished done =
      runWrapper(initOptions("GET", server.url("/z"), {"Accept-Encoding: gzip"}));
  const std::string message = messageStartingWith(done.err, "[toolprime] init GET");
  // The gzip stream itself is logged: it starts with the magic bytes 1f 8b.
  EXPECT_NE(message.find("): \x1f\x8b"), std::string::npos) << done.err;
  EXPECT_EQ(message.find("packed"), std::string::npos);
}

TEST(InitResponse, OnlyASingleGzipCodingIsDecompressed) {
  struct Case {
    const char* name;
    const char* codings;  // as the server applies them
    std::string start;    // how the logged body begins
  };
  const Case cases[] = {
      {"gzip", R"(["gzip"])", "plain words"},
      {"deflate is passed as received", R"(["deflate"])", "\x78"},
      {"gzip twice is passed as received", R"(["gzip","gzip"])", "\x1f\x8b"},
      {"deflate inside gzip is passed as received", R"(["deflate","gzip"])", "\x1f\x8b"},
  };
  std::string script = "{";
  for (std::size_t i = 0; i < std::size(cases); ++i)
    script += (i ? ",\"/e" : "\"/e") + std::to_string(i) + R"(":{"body":"plain words","encode":)" +
              cases[i].codings + "}";
  RecordingServer server(script + "}");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const testing_support::Finished done =
        runWrapper(initOptions("GET", server.url("/e" + std::to_string(i))));
    const std::string message = messageStartingWith(done.err, "[toolprime] init GET");
    EXPECT_NE(message.find(" -> 200 ("), std::string::npos) << done.err;
    EXPECT_NE(message.find("): " + cases[i].start), std::string::npos) << done.err;
    EXPECT_EQ(server.requests().back().header("Accept-Encoding"), "gzip");
  }
}

TEST(InitResponse, HeadReadsNoBody) {
  RecordingServer server(R"({"/h":{"body":"not read"}})");
  const testing_support::Finished done = runWrapper(initOptions("HEAD", server.url("/h")));
  EXPECT_EQ(withoutElapsed(messageStartingWith(done.err, "[toolprime] init HEAD")),
            "[toolprime] init HEAD " + server.url("/h") + " -> 200 (T): ")
      << done.err;
}

TEST(InitResponse, BodyBeyondTheLimitIsCutAndSaidSo) {
  constexpr std::size_t limit = 16 << 20;
  RecordingServer server(R"({"/big":{"body":"0123456789abcdef","repeat":)" +
                         std::to_string(limit / 16 + 256) + "}}");
  const testing_support::Finished done = runWrapper(initOptions("GET", server.url("/big")));
  const std::string message = messageStartingWith(done.err, "[toolprime] init GET");
  const std::string prefix = "): ";
  const std::size_t body = message.find(prefix);
  ASSERT_NE(body, std::string::npos) << done.err.substr(0, 300);
  EXPECT_EQ(message.size() - body - prefix.size(), limit);
  EXPECT_NE(messageStartingWith(done.err, "[toolprime] init response body cut after its first " +
                                              std::to_string(limit) + " bytes"),
            "");
  EXPECT_EQ(done.out, toolCallLine(1));
}

}  // namespace
}  // namespace init_request_tests
