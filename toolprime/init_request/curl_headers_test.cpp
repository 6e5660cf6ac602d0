/*
 * Checks how curlHeaders turns user entries into libcurl header lines and when it asks for gzip or
 * the default User-Agent. Each table row goes through HeaderSet::fromEntries first, so entry
 * parsing is exercised as well. Lines are compared as whole vectors, which makes their order part
 * of the expectation.
 */
#include "toolprime/init_request/curl_headers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace toolprime {
namespace {

// Same order as curlHeaders appends them, after the user's own lines; changing the order there
// breaks these rows.
const std::vector<std::string> suppressions = {
    "Accept:", "Expect:", "Content-Type:", "Proxy-Connection:"};

// Fits only rows whose entries name none of the four suppressed headers, since an entry of that
// name replaces its removal line.
std::vector<std::string> withSuppressions(std::vector<std::string> lines) {
  lines.insert(lines.end(), suppressions.begin(), suppressions.end());
  return lines;
}

TEST(CurlHeaders, HandsOverTheUserHeadersAndKeepsLibcurlsOwnOut) {
  struct Case {
    const char* name;
    std::vector<std::string> entries;
    const char* method;
    std::vector<std::string> lines;
    bool askGzip;
    bool defaultUserAgent;
  };
  // The empty Accept-Encoding row yields no line of its own because gzip is asked for instead,
  // while an empty Range is still sent, as "Range;". The last row spells its lines out: Accept and
  // Content-Type come from the user, so only the Expect and Proxy-Connection removals follow.
  const Case cases[] = {
      {"no entries", {}, "GET", suppressions, true, true},
      {"plain entry", {"X-Key: v"}, "GET", withSuppressions({"X-Key: v"}), true, true},
      {"empty value sent empty", {"X-Empty: "}, "GET", withSuppressions({"X-Empty;"}), true, true},
      {"host, length, transfer-encoding, trailer never handed over",
       {"Host: h.test", "Content-Length: 9", "Transfer-Encoding: chunked", "Trailer: X"},
       "POST",
       suppressions,
       true,
       true},
      {"own user agent replaces the default",
       {"User-Agent: mine/1"},
       "GET",
       withSuppressions({"User-Agent: mine/1"}),
       true,
       false},
      {"empty user agent removes it",
       {"User-Agent: "},
       "GET",
       withSuppressions({"User-Agent:"}),
       true,
       false},
      {"own accept encoding: no gzip",
       {"Accept-Encoding: br"},
       "GET",
       withSuppressions({"Accept-Encoding: br"}),
       false,
       true},
      {"empty accept encoding: gzip instead",
       {"Accept-Encoding: "},
       "GET",
       suppressions,
       true,
       true},
      {"range: no gzip",
       {"Range: bytes=0-1"},
       "GET",
       withSuppressions({"Range: bytes=0-1"}),
       false,
       true},
      {"empty range: gzip", {"Range: "}, "GET", withSuppressions({"Range;"}), true, true},
      {"HEAD: no gzip", {}, "HEAD", suppressions, false, true},
      {"lower-case head is another method", {}, "head", suppressions, true, true},
      {"own accept and content type replace the removals",
       {"Accept: text/plain", "Content-Type: application/json"},
       "POST",
       {"Accept: text/plain", "Content-Type: application/json", "Expect:", "Proxy-Connection:"},
       true,
       true},
  };
  for (const Case& c : cases) {
    // Names the row in a failure message, as all rows share the same checks.
    SCOPED_TRACE(c.name);
    const CurlHeaders result = curlHeaders(HeaderSet::fromEntries(c.entries), c.method);
    EXPECT_EQ(result.lines, c.lines);
    EXPECT_EQ(result.askGzip, c.askGzip);
    EXPECT_EQ(result.defaultUserAgent, c.defaultUserAgent);
  }
}

}  // namespace
}  // namespace toolprime
