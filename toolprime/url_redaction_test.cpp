#include "toolprime/url_redaction.h"

#include <gtest/gtest.h>

#include "toolprime/init_request/parsed_url.h"

namespace toolprime {
namespace {

/// A URL text, how it is shown, and how libcurl reads it.
struct ShownCase {
  const char* name;
  const char* url;
  const char* shown;
  bool parses;       ///< libcurl accepts the text
  const char* sent;  ///< the password libcurl then sends; nullptr for none
};

// One table for every form, parsed or not: the shown text hides the password libcurl would
// send, and whatever else libcurl or a person may read as one.
TEST(RedactedURL, HidesThePasswordLibcurlReadsAndAnyTextThatMayBeOne) {
  const ShownCase cases[] = {
      {"user and password", "http://ann:secret@example.test/x?y#z",
       "http://ann:***@example.test/x?y#z", true, "secret"},
      {"port and path kept", "https://ann:s3@host.test:8443/a/b",
       "https://ann:***@host.test:8443/a/b", true, "s3"},
      {"empty password", "http://ann:@host.test/", "http://ann:***@host.test/", true, ""},
      {"colon inside the password", "http://ann:a:b@host.test", "http://ann:***@host.test", true,
       "a:b"},
      {"user without password", "http://ann@host.test/", "http://ann@host.test/", true, nullptr},
      {"no user information", "http://host.test:80/p", "http://host.test:80/p", true, nullptr},
      {"at sign in the path only", "http://host.test/a:b@c", "http://host.test/a:b@c", true,
       nullptr},
      {"at sign in the query only", "http://host.test?u=a:b@c", "http://host.test?u=a:b@c", true,
       nullptr},
      {"digits then a slash, a port to libcurl, may be a password", "http://u:1234/5678@host/",
       "http://u:***@host/", true, nullptr},
      {"a port and a path with an at sign read the same way", "http://h.test:80/a@b",
       "http://h.test:***@b", true, nullptr},
      {"more than a port can be", "http://ann:65536/p@127.0.0.1/", "http://ann:***@127.0.0.1/",
       false, nullptr},
      {"upper-case scheme", "HTTP://ann:pw@host.test", "HTTP://ann:***@host.test", true, "pw"},
      {"scheme led by a digit", "9x://ann:s3cret@127.0.0.1/", "9x://ann:***@127.0.0.1/", true,
       "s3cret"},
      {"one slash", "http:/user:secret@host.test/", "http:/user:***@host.test/", true, "secret"},
      {"three slashes", "http:///user:secret@host.test/", "http:///user:***@host.test/", true,
       "secret"},
      {"IPv6 host", "http://u:pw@[::1]:80/", "http://u:***@[::1]:80/", true, "pw"},
      {"IPv6 host, at sign in the path", "http://[::1]:80/a@b", "http://[::1]:80/a@b", true,
       nullptr},
      {"IPv6 host without a port, at sign in the path", "http://[::1]/a@b", "http://[::1]/a@b",
       true, nullptr},
      {"brackets that hold no address", "http://[ann]:pa/ss@h/", "http://[ann]:***@h/", false,
       nullptr},
      {"a space before the scheme", " http://u:S3CRET@127.0.0.1:1/", " http://u:***@127.0.0.1:1/",
       false, nullptr},
      {"a tab before the scheme", "\thttp://u:pw@h.test/", "\thttp://u:***@h.test/", false,
       nullptr},
      {"in double quotes", "\"http://u:pw@h.test/\"", "\"http://u:***@h.test/\"", false, nullptr},
      {"in angle brackets", "<http://u:pw@h.test/>", "<http://u:***@h.test/>", false, nullptr},
      {"after an option name and an equals sign", "--init-url=http://u:S3CRET@h/",
       "--init-url=http://u:***@h/", false, nullptr},
      {"an at sign before the scheme", "a@b http://u:pw@h.test/", "a@b http://u:***@h.test/", false,
       nullptr},
      {"a proxy value with a space before its scheme, given a scheme",
       "http:// http://pu:PSECRET@127.0.0.1:1", "http:// http:***@127.0.0.1:1", false, nullptr},
      {"four slashes", "http:////user:secret@host.test/", "http:////user:***@host.test/", false,
       nullptr},
      {"no slash", "http:user:secret@host.test/", "http:***@host.test/", false, nullptr},
      {"backslashes", "http:\\\\ann:pw@host.test/", "http:***@host.test/", false, nullptr},
      {"scheme-relative", "//ann:pw@host.test/", "//ann:***@host.test/", false, nullptr},
      {"no scheme: the text begins with the authority", "ann:pw@host", "ann:***@host", false,
       nullptr},
      {"at sign inside the password", "http://ann:p@ss@host.test/", "http://ann:***@host.test/",
       false, nullptr},
      {"slash inside the password", "http://ann:pa/ss@host.test/", "http://ann:***@host.test/",
       false, nullptr},
      {"question mark inside the password", "http://ann:se?cret@host.test/",
       "http://ann:***@host.test/", false, nullptr},
      {"hash inside the password", "http://ann:se#cret@host.test/", "http://ann:***@host.test/",
       false, nullptr},
      {"space inside the password", "http://ann:s3 cret@host.test/", "http://ann:***@host.test/",
       false, nullptr},
      {"password that looks like a port too large", "http://ann:99999/x@host.test/",
       "http://ann:***@host.test/", false, nullptr},
      {"slashes and at signs", "http://ann:a/b@c/d@host.test/", "http://ann:***@host.test/", false,
       nullptr},
      {"slash inside the password, malformed host", "http://ann:pa/ss@h[/", "http://ann:***@h[/",
       false, nullptr},
      {"password with a malformed host", "http://ann:pw@h[/x", "http://ann:***@h[/x", false,
       nullptr},
      {"no scheme, slash inside the password", "ann:pa/ss@host", "ann:***@host", false, nullptr},
      {"malformed host, at sign in the query", "http://h[:1/x?u=a:b@c", "http://h[:***@c", false,
       nullptr},
      {"user name cut short by a slash", "http://ann/x@h[/", "http://ann/x@h[/", true, nullptr},
      {"port out of range, no user", "http://h[:99999/", "http://h[:99999/", false, nullptr},
      {"junk after a bracketed host", "http://[::1]x:pa/ss@h/", "http://[:***@h/", false, nullptr},
      {"empty", "", "", false, nullptr},
  };
  for (const ShownCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(redactedURL(c.url), c.shown);
    EXPECT_EQ(redactedURL(c.shown), c.shown) << "hiding twice hides nothing more";
    const support::Result<ParsedUrl> parsed = ParsedUrl::parse(c.url);
    ASSERT_EQ(parsed.has_value(), c.parses) << (parsed ? "" : parsed.error().message());
    if (!parsed) continue;
    EXPECT_EQ(parsed->hasPassword(), c.sent != nullptr);
    if (c.sent != nullptr) {
      EXPECT_EQ(parsed->password(), c.sent);
    }
  }
}

TEST(WithURLPasswordHidden, HidesThePasswordWhereverAMessageQuotesIt) {
  struct Case {
    const char* name;
    const char* text;
    const char* url;
    const char* shown;
  };
  const Case cases[] = {
      {"the URL quoted whole", "Unsupported proxy syntax in 'http://user:secret@': Bad hostname",
       "http://user:secret@", "Unsupported proxy syntax in 'http://user:***@': Bad hostname"},
      {"a password a slash cuts short", "bad 'http://u:se/cret@p:3128' here",
       "http://u:se/cret@p:3128", "bad 'http://u:***@p:3128' here"},
      {"the password alone, every time", "secret and secret again", "http://u:secret@p/",
       "*** and *** again"},
      {"a URL without a password changes nothing", "cannot reach http://u@p:1/", "http://u@p:1/",
       "cannot reach http://u@p:1/"},
      {"an empty password shows only in the URL", "at http://u:@p/ and elsewhere", "http://u:@p/",
       "at http://u:***@p/ and elsewhere"},
      {"a proxy value with a space before its scheme",
       "Unsupported proxy syntax in 'http:// http://pu:PSECRET@127.0.0.1:1'",
       "http:// http://pu:PSECRET@127.0.0.1:1",
       "Unsupported proxy syntax in 'http:// http:***@127.0.0.1:1'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(withURLPasswordHidden(c.text, c.url), c.shown);
  }
}

}  // namespace
}  // namespace toolprime
