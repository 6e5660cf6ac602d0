/*
 * Tests the two checks on a broker's reply. A table of replies runs through checkCredentialValues,
 * where each row holds either the exact failure message or an empty text for success, and single
 * calls then cover replyReportsError.
 */
#include "git-credential-korvel/reply_check.h"

#include <string>

#include <gtest/gtest.h>

namespace git_credential_korvel {
namespace {

TEST(CheckCredentialValuesTest, RefusesValuesThatWouldBreakGitsLines) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    brokerclient::GetReply reply;
    std::string failure;  // empty: the reply is usable
  };
  // The s suffix on the NUL rows keeps the whole text: "u\0x"s has three characters, while a plain
  // literal would turn into just "u" and pass the check.
  const Case cases[] = {
      {"plain values", {{"username", "u"}, {"password", "p"}}, ""},
      {"no members", {}, ""},
      {"carriage return and other controls", {{"username", "u\r\t\x1b"}, {"password", "p\r"}}, ""},
      {"line feed in another member", {{"error", ""}, {"note", "a\nb"}}, ""},
      {"line feed in username",
       {{"username", "u\npassword=x"}, {"password", "p"}},
       "reply \"username\" holds a line feed"},
      {"line feed in password",
       {{"username", "u"}, {"password", "p\nhost=evil.test"}},
       "reply \"password\" holds a line feed"},
      {"line feed alone", {{"password", "\n"}}, "reply \"password\" holds a line feed"},
      {"nul in username", {{"username", "u\0x"s}}, "reply \"username\" holds a NUL byte"},
      {"nul in password", {{"password", "\0"s}}, "reply \"password\" holds a NUL byte"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const support::Result<> checked = checkCredentialValues(c.reply);
    if (c.failure.empty()) {
      // The streamed message is evaluated only when the expectation fails, so error() is not
      // called on a successful result.
      EXPECT_TRUE(checked.has_value()) << checked.error().message();
    } else {
      ASSERT_FALSE(checked.has_value());
      EXPECT_EQ(checked.error().message(), c.failure);
    }
  }
}

TEST(ReplyReportsErrorTest, OnlyANonEmptyErrorCounts) {
  EXPECT_TRUE(replyReportsError({{"error", "no credentials"}, {"username", "u"}}));
  // An empty "error" gives the same answer as a missing one, because memberOf returns empty text
  // for both.
  EXPECT_FALSE(replyReportsError({{"error", ""}, {"username", "u"}}));
  EXPECT_FALSE(replyReportsError({{"username", "u"}}));
}

}  // namespace
}  // namespace git_credential_korvel
