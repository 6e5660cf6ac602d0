#include "toolprime/init_request/curl_transfer.h"

#include <gtest/gtest.h>

namespace toolprime {
namespace {

using namespace std::chrono_literals;

TEST(SetupTimeout, EachPhaseHasItsOwnLimit) {
  struct Case {
    const char* name;
    SetupProgress progress;
    const char* reason;  // nullptr: go on waiting
  };
  // Values run sinceStart, connectedAt, ready, tls. With TLS the handshake counts from
  // connectedAt: 14s - 3s = 11s is over 10s, while 35s - 29s = 6s passes although 35s exceeds the
  // connect limit.
  const Case cases[] = {
      {"connecting within the limit", {29s, std::nullopt, false, false}, nullptr},
      {"connecting too long",
       {31s, std::nullopt, false, false},
       "connect timeout: no connection within 30s"},
      {"tls connecting too long",
       {31s, std::nullopt, false, true},
       "connect timeout: no connection within 30s"},
      {"handshake within its limit", {12s, 3s, false, true}, nullptr},
      {"handshake too long",
       {14s, 3s, false, true},
       "TLS handshake timeout: no handshake within 10s"},
      {"slow connect leaves the handshake its full time", {35s, 29s, false, true}, nullptr},
      {"plain http after connecting keeps the connect limit",
       {31s, 1s, false, false},
       "connect timeout: no connection within 30s"},
      {"ready: waiting for the answer has no limit", {1h, 1s, true, true}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> reason = setupTimeout(c.progress);
    if (c.reason == nullptr) {
      // The message is evaluated only when the check fails, so an empty reason is never
      // dereferenced.
      EXPECT_FALSE(reason.has_value()) << *reason;
    } else {
      ASSERT_TRUE(reason.has_value());
      EXPECT_EQ(*reason, c.reason);
    }
  }
}

TEST(IsFollowedRedirect, FollowsOnlyTheFiveRedirectStatuses) {
  for (long status : {301L, 302L, 303L, 307L, 308L}) EXPECT_TRUE(isFollowedRedirect(status));
  // 304 to 306 and 309 border the followed codes, so a plain range check would fail here.
  for (long status : {200L, 300L, 304L, 305L, 306L, 309L, 399L, 404L})
    EXPECT_FALSE(isFollowedRedirect(status)) << status;
}

TEST(StatusOf, TakesTheThreeDigitsAfterTheFirstSpace) {
  struct Case {
    const char* line;
    long status;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\n", 200},
      {"HTTP/2 404 \r\n", 404},
      {"HTTP/1.0 599", 599},
      {"HTTP/1.1 abc: x\r\n", 0},
      {"HTTP/1.1 20x OK", 0},
      {"HTTP/1.1 20", 0},
      {"HTTP/1.1 ", 0},
      {"HTTP/1.1", 0},
      {"HTTP/1.1 2000 OK", 200},
  };
  for (const Case& c : cases) EXPECT_EQ(statusOf(c.line), c.status) << c.line;
}

}  // namespace
}  // namespace toolprime
