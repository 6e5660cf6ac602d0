/*
 * Pins down the redirect rules one by one: the statuses followed, the next method and body, the
 * domain test, the credential scope and the Referer. The functions are pure, so tables suffice;
 * CredentialScope keeps state, so its test depends on the order of its calls.
 */
#include "toolprime/init_request/redirect_policy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace toolprime {
namespace {

TEST(RedirectPolicy, FollowsOnlyTheFiveRedirectStatuses) {
  for (long status : {301L, 302L, 303L, 307L, 308L}) EXPECT_TRUE(isFollowedRedirect(status));
  for (long status : {200L, 300L, 304L, 305L, 306L, 309L, 399L, 404L})
    EXPECT_FALSE(isFollowedRedirect(status)) << status;
}

TEST(RedirectPolicy, MethodAndBodyAfterEachStatus) {
  struct Case {
    const char* name;
    long status;
    const char* method;
    const char* next;
    bool keepsBody;
  };
  // HEAD is matched with its case, so head becomes GET after a 301. After 307 and 308 the method
  // is passed on untouched, as purge shows.
  const Case cases[] = {
      {"301 turns POST into GET", 301, "POST", "GET", false},
      {"302 turns PUT into GET", 302, "PUT", "GET", false},
      {"303 turns a lower-case method into GET", 303, "post", "GET", false},
      {"303 keeps HEAD", 303, "HEAD", "HEAD", false},
      {"301 turns lower-case head into GET", 301, "head", "GET", false},
      {"302 drops the body of a GET", 302, "GET", "GET", false},
      {"307 keeps POST and its body", 307, "POST", "POST", true},
      {"308 keeps a custom method as written", 308, "purge", "purge", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RedirectedRequest next = redirectedRequest(c.status, c.method);
    EXPECT_EQ(next.method, c.next);
    EXPECT_EQ(next.keepsBody, c.keepsBody);
  }
}

TEST(RedirectPolicy, DomainOrSubdomain) {
  struct Case {
    const char* name;
    const char* host;
    const char* domain;
    bool below;
  };
  // The hosts are compared as text and not resolved, so localhost is not below 127.0.0.1. The
  // colons in [::1].example.test rule it out although it ends in .example.test.
  const Case cases[] = {
      {"same", "example.test", "example.test", true},
      {"same in other case", "Example.TEST", "example.test", true},
      {"subdomain", "api.example.test", "example.test", true},
      {"deeper subdomain", "a.b.example.test", "example.test", true},
      {"suffix without dot", "badexample.test", "example.test", false},
      {"parent of the first host", "example.test", "api.example.test", false},
      {"other host", "localhost", "127.0.0.1", false},
      {"same address", "127.0.0.1", "127.0.0.1", true},
      {"ipv6 never below", "[::1].example.test", "example.test", false},
      {"empty domain", "example.test", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isDomainOrSubdomain(c.host, c.domain), c.below);
  }
}

// The last call repeats a host admitted earlier; it is refused now because other.test came in
// between.
TEST(RedirectPolicy, CredentialsNeverComeBackOnceAHopHasLeftTheDomain) {
  CredentialScope scope("example.test");
  EXPECT_TRUE(scope.admits("api.example.test"));
  EXPECT_TRUE(scope.admits("example.test"));
  EXPECT_FALSE(scope.admits("other.test"));
  EXPECT_FALSE(scope.admits("example.test"));
}

TEST(RedirectPolicy, RefererExceptFromHttpsToHttp) {
  EXPECT_TRUE(carriesReferer("http", "http"));
  EXPECT_TRUE(carriesReferer("http", "https"));
  EXPECT_TRUE(carriesReferer("https", "https"));
  EXPECT_FALSE(carriesReferer("https", "http"));
  // Mixed case shows that the schemes are compared without regard to case.
  EXPECT_FALSE(carriesReferer("HTTPS", "Http"));
}

}  // namespace
}  // namespace toolprime
