// How the answer is read and reported: the init line, success below 400, the failure line with
// the body again from 400 on, which head and header decide a redirect (interim answers and
// trailers do not), gzip, bodies cut short and over-long bodies.

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "tests/init_request/test_servers.h"

namespace init_request_tests {
namespace {

const std::string kIntercepted = "[toolprime] intercepted tools/call, triggering init";

/// The wrapper's messages from the intercepted line on.
std::vector<std::string> initMessages(const std::string& err) {
  const std::vector<std::string> all = logMessages(err);
  const auto from = std::ranges::find(all, kIntercepted);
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
      {"only a header named exactly Location redirects",
       R"({"status":302,"headers":[["Locations","/c0"],["X-Location","/c0"],)"
       R"(["Location-Hint","/c0"]],"body":"stay"})",
       {"[toolprime] init GET URL -> 302 (T): stay"}},
      {"a followed redirect's own body is dropped (c0 answers fine)",
       R"({"status":302,"headers":[["Location","/c0"]],"body":"moved"})",
       {"[toolprime] init GET URL -> 200 (T): fine"}},
      {"interim answers before the final one are passed over",
       R"({"raw":"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\n)"
       R"(Link: </s.css>; rel=preload\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfinal"})",
       {"[toolprime] init GET URL -> 200 (T): final"}},
      {"the Location of an interim answer is not kept",
       R"({"raw":"HTTP/1.1 103 Early Hints\r\nLocation: /c0\r\n\r\n)"
       R"(HTTP/1.1 302 Found\r\nContent-Length: 4\r\n\r\nstay"})",
       {"[toolprime] init GET URL -> 302 (T): stay"}},
      {"trailers after a chunked body are no headers",
       R"({"raw":"HTTP/1.1 302 Found\r\nTransfer-Encoding: chunked\r\nTrailer: Location\r\n\r\n)"
       R"(2\r\nst\r\n2\r\nay\r\n0\r\nLocation: /c0\r\nX-Sum: 9\r\n\r\n"})",
       {"[toolprime] init GET URL -> 302 (T): stay"}},
      {"only a head's first line is its status line",
       R"({"raw":"HTTP/1.1 200 OK\r\nHTTP/1.1 abc: x\r\nContent-Length: 2\r\n\r\nok"})",
       {"[toolprime] init GET URL -> 200 (T): ok"}},
      {"nor is a trailer a status line",
       R"({"raw":"HTTP/1.1 201 Created\r\nTransfer-Encoding: chunked\r\n\r\n)"
       R"(2\r\nok\r\n0\r\nHTTP/1.1 abc: x\r\n\r\n"})",
       {"[toolprime] init GET URL -> 201 (T): ok"}},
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
    const harness::Finished done =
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
  const harness::Finished done = runWrapper(initOptions("GET", server.url("/")));
  const std::regex initLine(R"(\[toolprime\] init GET http://127\.0\.0\.1:[0-9]+/ -> 200 \()"
                            R"(([1-9][0-9]*(\.[0-9]*[1-9])?(ns|µs|ms|s))\): ok)");
  EXPECT_TRUE(std::regex_match(messageStartingWith(done.err, "[toolprime] init "), initLine))
      << done.err;
}

TEST(InitResponse, OwnAcceptEncodingGetsTheBodyExactlyAsSent) {
  RecordingServer server(R"({"/z":{"body":"packed","gzip":true}})");
  const harness::Finished done =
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
    const harness::Finished done =
        runWrapper(initOptions("GET", server.url("/e" + std::to_string(i))));
    const std::string message = messageStartingWith(done.err, "[toolprime] init GET");
    EXPECT_NE(message.find(" -> 200 ("), std::string::npos) << done.err;
    EXPECT_NE(message.find("): " + cases[i].start), std::string::npos) << done.err;
    EXPECT_EQ(server.requests().back().header("Accept-Encoding"), "gzip");
  }
}

TEST(InitResponse, HeadReadsNoBody) {
  RecordingServer server(R"({"/h":{"body":"not read"}})");
  const harness::Finished done = runWrapper(initOptions("HEAD", server.url("/h")));
  EXPECT_EQ(withoutElapsed(messageStartingWith(done.err, "[toolprime] init HEAD")),
            "[toolprime] init HEAD " + server.url("/h") + " -> 200 (T): ")
      << done.err;
}

TEST(InitResponse, BodyBeyondTheLimitIsCutAndSaidSo) {
  constexpr std::size_t kLimit = 16 << 20;
  RecordingServer server(R"({"/big":{"body":"0123456789abcdef","repeat":)" +
                         std::to_string(kLimit / 16 + 256) + "}}");
  const harness::Finished done = runWrapper(initOptions("GET", server.url("/big")));
  const std::string message = messageStartingWith(done.err, "[toolprime] init GET");
  const std::string prefix = "): ";
  const std::size_t body = message.find(prefix);
  ASSERT_NE(body, std::string::npos) << done.err.substr(0, 300);
  EXPECT_EQ(message.size() - body - prefix.size(), kLimit);
  EXPECT_NE(messageStartingWith(done.err, "[toolprime] init response body cut after its first " +
                                              std::to_string(kLimit) + " bytes"),
            "");
  EXPECT_EQ(done.out, toolCallLine(1));
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)  // their shadow needs room
/// The wrapper, under an address-space limit of `limit` KiB, making the init request to `url`.
harness::Finished runLimited(long limit, const std::string& url) {
  std::vector<std::string> argv = {SH_BIN, "-c",
                                   "ulimit -v " + std::to_string(limit) + " && exec \"$@\"", "sh"};
  const std::vector<std::string> wrapper = wrapperArgv(initOptions("GET", url));
  argv.insert(argv.end(), wrapper.begin(), wrapper.end());
  return harness::run(argv, toolCallLine(1) + toolCallLine(2), wrapperStart(),
                      std::chrono::seconds(120));
}

// The answer is held once: 17 MiB fit under a 100 MB address-space limit. Where the body does
// not fit, the init request fails like any other, and the tool calls still go through.
TEST(InitResponse, ALargeAnswerUnderAnAddressSpaceLimitNeverEndsTheWrapper) {
  RecordingServer server(R"({"/big":{"body":"0123456789abcdef","repeat":)" +
                         std::to_string((17 << 20) / 16) + R"(},"/small":{"body":"ok"}})");
  // The tightest limit, in steps far smaller than the body, under which a short answer still
  // comes through: the big one then finds no room.
  long tight = 0;
  for (long limit = 64000; limit >= 16000; limit -= 4000) {
    const harness::Finished small = runLimited(limit, server.url("/small"));
    if (small.err.find(" -> 200 (") == std::string::npos) break;
    tight = limit;
  }
  ASSERT_GT(tight, 0) << "no limit let a short answer through";
  struct Case {
    const char* name;
    long limit;                         // KiB
    std::vector<std::string> messages;  // the start of each message after the intercepted line
    std::string cause;                  // what the last one holds
  };
  const Case cases[] = {
      {"100 MB",
       100000,
       {"[toolprime] init GET " + server.url("/big") + " -> 200 (",
        "[toolprime] init response body cut after its first 16777216 bytes"},
       "cut"},
      {"no room for the body",
       tight,
       {"[toolprime] init failed: init request failed ("},
       ": GET \"" + server.url("/big") + "\": reading the answer: out of memory (forwarding"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const harness::Finished done = runLimited(c.limit, server.url("/big"));
    EXPECT_EQ(done.out, toolCallLine(1) + toolCallLine(2));
    EXPECT_TRUE(done.ending.exited && done.ending.code == 0) << done.err.substr(0, 400);
    const std::vector<std::string> messages = initMessages(done.err);
    ASSERT_EQ(messages.size(), c.messages.size() + 1) << done.err.substr(0, 400);
    for (std::size_t i = 0; i < c.messages.size(); ++i)
      EXPECT_TRUE(messages[i + 1].starts_with(c.messages[i])) << messages[i + 1].substr(0, 300);
    EXPECT_NE(messages.back().find(c.cause), std::string::npos) << messages.back().substr(0, 300);
  }
}
#endif

}  // namespace
}  // namespace init_request_tests
