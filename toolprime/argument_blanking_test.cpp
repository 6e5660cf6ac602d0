#include "toolprime/argument_blanking.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace toolprime {
namespace {

/// Argument words laid end to end with their zero bytes, as the kernel lays out argv.
class ArgumentArea {
 public:
  explicit ArgumentArea(const std::vector<std::string>& words) {
    for (const std::string& word : words) area_.append(word).push_back('\0');
    for (std::size_t at = 0; at < area_.size(); at += std::strlen(&area_[at]) + 1)
      argv_.push_back(&area_[at]);
    original_ = argv_;
  }

  int argc() const { return static_cast<int>(argv_.size()); }
  char** argv() { return argv_.data(); }
  /// The whole area, zero bytes included.
  const std::string& bytes() const { return area_; }

  std::vector<std::string> words() const { return {argv_.begin(), argv_.end()}; }
  bool pointersUnmoved() const { return argv_ == original_; }

 private:
  std::string area_;
  std::vector<char*> argv_;
  std::vector<char*> original_;
};

struct BlankingCase {
  const char* name;
  std::vector<std::string> before;
  std::vector<std::string> after;
};

TEST(BlankSecretArguments, OverwritesSecretsInPlaceAndLeavesTheRest) {
  const BlankingCase cases[] = {
      {"header keeps its name",
       {"toolprime", "--init-header", "Authorization: Bearer abc123", "--", "srv"},
       {"toolprime", "--init-header", "Authorization: *************", "--", "srv"}},
      {"header value holding ': ' is blanked from the first pair on",
       {"toolprime", "--init-header", "K: a: b", "--", "srv"},
       {"toolprime", "--init-header", "K: ****", "--", "srv"}},
      {"header without ': ' is blanked whole",
       {"toolprime", "--init-header", "Authorization:Bearer x", "--", "srv"},
       {"toolprime", "--init-header", "**********************", "--", "srv"}},
      {"every repeated header",
       {"toolprime", "--init-header", "A: 1", "--init-header", "B: 22", "--", "srv"},
       {"toolprime", "--init-header", "A: *", "--init-header", "B: **", "--", "srv"}},
      {"url password only",
       {"toolprime", "--init-url", "https://user:s3cret@host.test:8443/p?q=1", "--", "srv"},
       {"toolprime", "--init-url", "https://user:******@host.test:8443/p?q=1", "--", "srv"}},
      {"url password reaches to the last @ and holds colons",
       {"toolprime", "--init-url", "HTTP://u:a:b@c@host.test/", "--", "srv"},
       {"toolprime", "--init-url", "HTTP://u:*****@host.test/", "--", "srv"}},
      {"url with IPv6 host",
       {"toolprime", "--init-url", "http://u:pw@[::1]:80/", "--", "srv"},
       {"toolprime", "--init-url", "http://u:**@[::1]:80/", "--", "srv"}},
      {"url password cut short by a slash",
       {"toolprime", "--init-url", "http://ann:pa/ss@host.test/x", "--", "srv"},
       {"toolprime", "--init-url", "http://ann:*****@host.test/x", "--", "srv"}},
      {"url with one slash after the scheme",
       {"toolprime", "--init-url", "http:/user:secret@host.test/", "--", "srv"},
       {"toolprime", "--init-url", "http:/user:******@host.test/", "--", "srv"}},
      {"url with three slashes after the scheme",
       {"toolprime", "--init-url", "http:///user:secret@host.test/", "--", "srv"},
       {"toolprime", "--init-url", "http:///user:******@host.test/", "--", "srv"}},
      {"url password holding ? or #",
       {"toolprime", "--init-url", "http://ann:se?cret@h/", "--init-url", "http://ann:se#cret@h/",
        "--", "srv"},
       {"toolprime", "--init-url", "http://ann:*******@h/", "--init-url", "http://ann:*******@h/",
        "--", "srv"}},
      {"url whose scheme begins with a digit",
       {"toolprime", "--init-url", "9x://ann:s3cret@127.0.0.1/", "--", "srv"},
       {"toolprime", "--init-url", "9x://ann:******@127.0.0.1/", "--", "srv"}},
      {"url without a scheme",
       {"toolprime", "--init-url", "u:pw@host.test/x", "--", "srv"},
       {"toolprime", "--init-url", "u:**@host.test/x", "--", "srv"}},
      {"url with a space, a tab, a quote or a bracket before its scheme",
       {"toolprime", "--init-url", " http://u:S3CRET@127.0.0.1:1/", "--init-url",
        "\thttp://u:pw@h/", "--init-url", "\"http://u:pw@h/\"", "--init-url", "<http://u:pw@h/>",
        "--", "srv"},
       {"toolprime", "--init-url", " http://u:******@127.0.0.1:1/", "--init-url",
        "\thttp://u:**@h/", "--init-url", "\"http://u:**@h/\"", "--init-url", "<http://u:**@h/>",
        "--", "srv"}},
      {"url password that libcurl would read as a port and a path",
       {"toolprime", "--init-url", "http://u:1234/5678@host/", "--init-url",
        "http://ann:65536/p@127.0.0.1/", "--", "srv"},
       {"toolprime", "--init-url", "http://u:*********@host/", "--init-url",
        "http://ann:*******@127.0.0.1/", "--", "srv"}},
      {"a refused option with its url joined to it",
       {"toolprime", "--init-url=http://u:S3CRET@h/", "--", "srv"},
       {"toolprime", "--init-url=http://u:******@h/", "--", "srv"}},
      {"every word after a refused one",
       {"toolprime", "--init-method", "GET", "--init-urll", "http://u:pw@h/", "--",
        "http://c:pw@h/"},
       {"toolprime", "--init-method", "GET", "--init-urll", "http://u:**@h/", "--",
        "http://c:**@h/"}},
      {"url with a user name but no password",
       {"toolprime", "--init-url", "http://user@host.test/", "--", "srv"},
       {"toolprime", "--init-url", "http://user@host.test/", "--", "srv"}},
      {"url with an empty password",
       {"toolprime", "--init-url", "http://user:@host.test/", "--", "srv"},
       {"toolprime", "--init-url", "http://user:@host.test/", "--", "srv"}},
      {"@ and : after the authority are not user information",
       {"toolprime", "--init-url", "http://host.test/a:b@c?x=u:p@q#f:g@h", "--", "srv"},
       {"toolprime", "--init-url", "http://host.test/a:b@c?x=u:p@q#f:g@h", "--", "srv"}},
      {"every repeated url",
       {"toolprime", "--init-url", "http://a:1@h/", "--init-url", "http://b:2@h/", "--", "srv"},
       {"toolprime", "--init-url", "http://a:*@h/", "--init-url", "http://b:*@h/", "--", "srv"}},
      {"method and body are left alone",
       {"toolprime", "--init-method", "POST", "--init-request-body", "{\"a\":\"b: c\"}", "--", "s"},
       {"toolprime", "--init-method", "POST", "--init-request-body", "{\"a\":\"b: c\"}", "--",
        "s"}},
      {"an option's value is its value even when it looks like an option",
       {"toolprime", "--init-method", "--init-header", "--init-url", "http://u:p@h/", "--", "s"},
       {"toolprime", "--init-method", "--init-header", "--init-url", "http://u:*@h/", "--", "s"}},
      {"a -- taken as a value does not end the options",
       {"toolprime", "--init-url", "--", "--init-header", "X: y", "--", "s"},
       {"toolprime", "--init-url", "--", "--init-header", "X: *", "--", "s"}},
      {"the child's words are never touched",
       {"toolprime", "--init-header", "A: b", "--", "srv", "--init-header", "A: b", "--init-url",
        "http://u:p@h/"},
       {"toolprime", "--init-header", "A: *", "--", "srv", "--init-header", "A: b", "--init-url",
        "http://u:p@h/"}},
      {"the program name is never examined",
       {"--init-header", "A: b", "--", "srv"},
       {"--init-header", "A: b", "--", "srv"}},
      {"an option without its value",
       {"toolprime", "--init-method", "GET", "--init-header"},
       {"toolprime", "--init-method", "GET", "--init-header"}},
      {"an empty header value",
       {"toolprime", "--init-header", "", "--", "s"},
       {"toolprime", "--init-header", "", "--", "s"}},
  };
  for (const BlankingCase& c : cases) {
    SCOPED_TRACE(c.name);
    ArgumentArea area(c.before);
    blankSecretArguments(area.argc(), area.argv());
    EXPECT_EQ(area.words(), c.after);
    EXPECT_EQ(area.bytes(), ArgumentArea(c.after).bytes());
    EXPECT_TRUE(area.pointersUnmoved());
  }
}

TEST(BlankSecretArguments, HandlesNoArgumentsAtAll) {
  ArgumentArea area({"toolprime"});
  blankSecretArguments(area.argc(), area.argv());
  EXPECT_EQ(area.words(), std::vector<std::string>{"toolprime"});
  blankSecretArguments(0, nullptr);
}

}  // namespace
}  // namespace toolprime
