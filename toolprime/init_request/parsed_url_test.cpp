#include "toolprime/init_request/parsed_url.h"

#include <gtest/gtest.h>

#include <string>

namespace toolprime {
namespace {

TEST(ParsedUrl, ReadsThePartsTheClientUses) {
  const support::Result<ParsedUrl> url =
      ParsedUrl::parse("HTTP://ann%40x:p%3Aw@Example.test/a?b#c");
  ASSERT_TRUE(url.has_value()) << url.error().message();
  EXPECT_EQ(url->scheme(), "http");
  EXPECT_EQ(url->port(), 80);
  EXPECT_TRUE(url->hasUserInfo());
  EXPECT_EQ(url->user(), "ann@x");
  EXPECT_EQ(url->password(), "p:w");
  EXPECT_EQ(url->requestText(), "http://Example.test/a?b");

  const support::Result<ParsedUrl> plain = ParsedUrl::parse("https://[::1]:8443/");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(plain->host(), "[::1]");
  EXPECT_EQ(plain->port(), 8443);
  EXPECT_FALSE(plain->hasUserInfo());
  EXPECT_EQ(ParsedUrl::parse("https://h.test/")->port(), 443);
  EXPECT_EQ(ParsedUrl::parse("ftp://h.test/")->scheme(), "ftp");
}

TEST(ParsedUrl, RejectsTextThatIsNoURL) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"control character", "http://h.test/a\x01"},
      {"line feed", "http://h.test/\n"},
      {"port not a number", "http://h.test:8x/"},
      {"port too large", "http://h.test:70000/"},
      {"malformed host", "http://h[.test/"},
      {"no scheme", "h.test/path"},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const support::Result<ParsedUrl> url = ParsedUrl::parse(c.text);
    ASSERT_FALSE(url.has_value());
    EXPECT_FALSE(url.error().message().empty());
  }
}

TEST(ParsedUrl, ResolvesLocationsAgainstTheCurrentURL) {
  const ParsedUrl base = *ParsedUrl::parse("http://ann:pw@127.0.0.1:8080/dir/page?q=1");
  struct Case {
    const char* name;
    const char* location;
    const char* resolved;
  };
  const Case cases[] = {
      {"absolute", "https://localhost:9/x", "https://localhost:9/x"},
      {"absolute path", "/top", "http://127.0.0.1:8080/top"},
      {"relative path", "next", "http://127.0.0.1:8080/dir/next"},
      {"dot segments", "../up", "http://127.0.0.1:8080/up"},
      {"query only", "?q=2", "http://127.0.0.1:8080/dir/page?q=2"},
      {"scheme-relative", "//localhost:7/y", "http://localhost:7/y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const support::Result<ParsedUrl> next = base.resolve(c.location);
    ASSERT_TRUE(next.has_value()) << next.error().message();
    EXPECT_EQ(next->requestText(), c.resolved);
  }
  EXPECT_FALSE(base.resolve("http://bad host/").has_value());
  EXPECT_FALSE(base.resolve("http://h.test:99999/").has_value());
}

}  // namespace
}  // namespace toolprime
