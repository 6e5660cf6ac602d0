/*
 * Checks the token test against a table of accepted and refused texts, including the empty one and
 * bytes outside printable ASCII.
 */
#include "toolprime/init_request/http_token.h"

#include <gtest/gtest.h>

#include <string>

namespace toolprime {
namespace {

TEST(IsToken, AcceptsExactlyTheTokenCharacters) {
  struct Case {
    const char* name;
    // A std::string and not a char pointer, so that the nul row can carry its zero byte; a pointer
    // would end at "a" and pass as a token.
    std::string text;
    bool token;
  };
  const Case cases[] = {
      {"method", "POST", true},
      {"lower case", "post", true},
      {"every punctuation allowed", "!#$%&'*+-.^_`|~09azAZ", true},
      {"empty", "", false},
      {"space", "GE T", false},
      {"colon", "a:b", false},
      {"slash", "a/b", false},
      {"separators", "a(b)", false},
      {"quote", "a\"b", false},
      {"control byte", "a\x01", false},
      {"nul", std::string("a\0", 2), false},
      {"non-ascii", "caf\xc3\xa9", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isToken(c.text), c.token);
  }
}

}  // namespace
}  // namespace toolprime
