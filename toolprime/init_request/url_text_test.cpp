#include "toolprime/init_request/url_text.h"

#include <gtest/gtest.h>

namespace toolprime {
namespace {

/// A URL text and how it is shown.
struct ShownCase {
  const char* name;
  const char* url;
  const char* shown;
};

template <std::size_t N>
void expectShown(std::string (*show)(std::string_view), const ShownCase (&cases)[N]) {
  for (const ShownCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(show(c.url), c.shown);
  }
}

TEST(RedactedURL, HidesOnlyThePassword) {
  const ShownCase cases[] = {
      {"user and password", "http://ann:secret@example.test/x?y#z",
       "http://ann:***@example.test/x?y#z"},
      {"port and path kept", "https://ann:s3@host.test:8443/a/b",
       "https://ann:***@host.test:8443/a/b"},
      {"empty password", "http://ann:@host.test/", "http://ann:***@host.test/"},
      {"at sign inside the password", "http://ann:p@ss@host.test/", "http://ann:***@host.test/"},
      {"colon inside the password", "http://ann:a:b@host.test", "http://ann:***@host.test"},
      {"user without password", "http://ann@host.test/", "http://ann@host.test/"},
      {"no user information", "http://host.test:80/p", "http://host.test:80/p"},
      {"at sign in the path only", "http://host.test/a:b@c", "http://host.test/a:b@c"},
      {"at sign in the query only", "http://host.test?u=a:b@c", "http://host.test?u=a:b@c"},
      {"upper-case scheme", "HTTP://ann:pw@host.test", "HTTP://ann:***@host.test"},
      {"no scheme: the text begins with the authority", "ann:pw@host", "ann:***@host"},
      {"a slash in the password is not seen", "http://ann:pa/ss@host.test/",
       "http://ann:pa/ss@host.test/"},
      {"empty", "", ""},
  };
  expectShown(redactedURL, cases);
}

TEST(RedactedUnparsedURL, HidesAPasswordThatASlashCutShort) {
  const ShownCase cases[] = {
      {"slash inside the password", "http://ann:pa/ss@h[/", "http://ann:***@h[/"},
      {"slashes and at signs", "http://ann:a/b@c/d@host.test/", "http://ann:***@host.test/"},
      {"password that parses", "http://ann:pw@h[/x", "http://ann:***@h[/x"},
      {"at sign in the query only", "http://h[:1/x?u=a:b@c", "http://h[:1/x?u=a:b@c"},
      {"user without password", "http://ann/x@h[/", "http://ann/x@h[/"},
      {"no user information", "http://h[:99999/", "http://h[:99999/"},
      {"port then an at sign in the path is hidden too", "http://h.test:80/a@b",
       "http://h.test:***@b"},
      {"no scheme", "ann:pa/ss@host", "ann:***@host"},
      {"empty", "", ""},
  };
  expectShown(redactedUnparsedURL, cases);
}

}  // namespace
}  // namespace toolprime
