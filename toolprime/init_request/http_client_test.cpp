/*
 * Checks the pure rules behind the HTTP client: the Basic credentials text, the method and body
 * after a redirect, the domain test, the credential scope and the Referer rule. No HttpClient is
 * made, so these tests neither load libcurl nor send anything.
 */
#include "toolprime/init_request/http_client.h"

#include <gtest/gtest.h>

#include <string>

namespace toolprime {
namespace {

TEST(BasicAuthorization, EncodesUserColonPassword) {
  struct Case {
    const char* name;
    std::string user;
    std::string password;
    const char* value;
  };
  // In the high-bytes row ff fe 3a splits into the digits 63, 63, 56 and 58, "//46", and the lone
  // 80 gives "gA==". Bytes widened with their sign would spoil both groups.
  const Case cases[] = {
      {"the classic example", "Aladdin", "open sesame", "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="},
      {"no padding", "ab", "c", "Basic YWI6Yw=="},
      {"one pad", "a", "bcde", "Basic YTpiY2Rl"},
      {"empty password", "ann", "", "Basic YW5uOg=="},
      {"both empty", "", "", "Basic Og=="},
      {"high bytes", "\xff\xfe", "\x80", "Basic //46gA=="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(basicAuthorization(c.user, c.password), c.value);
  }
}

TEST(RedirectPolicy, MethodAndBodyAfterEachStatus) {
  struct Case {
    const char* name;
    long status;
    const char* method;
    const char* next;
    bool keepsBody;
  };
  // The lower-case rows pin two rules: only the exact text HEAD survives a 303, while a 308 passes
  // a method on without changing its case.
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
  // The IPv6 row does end in ".example.test", so only the check for a colon turns it away. With
  // the empty domain the character looked at is the last one of the host, a "t" and not a dot.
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

TEST(RedirectPolicy, CredentialsNeverComeBackOnceAHopHasLeftTheDomain) {
  // The four calls form one redirect chain and their order matters: the last asks for the same
  // host as the second, but comes after other.test has closed the scope.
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
