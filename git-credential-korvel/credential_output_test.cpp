/*
 * Checks which lines answer git, in what order and with which bytes, by building an answer from
 * git's attributes and a broker reply and comparing its joined text with the expected lines.
 */
#include "git-credential-korvel/credential_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace git_credential_korvel {
namespace {

/// The answer as the text of its lines.
std::vector<std::string> textOf(const AnswerLines& answer) {
  std::vector<std::string> lines;
  for (const AnswerLine& line : answer.lines()) {
    // Joins the pieces with the same "=" and line feed that the program writes around them,
    // copying the views into owned text.
    lines.push_back(std::string(line.key) + "=" + std::string(line.value) + "\n");
  }
  return lines;
}

TEST(AnswerLinesTest, WritesGitsAttributesInOrder) {
  struct Case {
    const char* name;
    KVPairs input;
    brokerclient::GetReply reply;
    std::vector<std::string> expected;
  };
  // Protocol and host come from git's input even when the reply names others, so "http" and
  // "b.test" never show. An empty username, password or protocol yields no line at all rather than
  // a bare "key=".
  const Case cases[] = {
      {"all four",
       {{"protocol", "https"}, {"host", "a.test"}, {"path", "x"}},
       {{"username", "u"}, {"password", "p"}},
       {"protocol=https\n", "host=a.test\n", "username=u\n", "password=p\n"}},
      {"no protocol from git",
       {{"host", "a.test"}},
       {{"username", "u"}, {"password", "p"}},
       {"host=a.test\n", "username=u\n", "password=p\n"}},
      {"empty protocol from git",
       {{"protocol", ""}, {"host", "a.test"}},
       {{"password", "p"}},
       {"host=a.test\n", "password=p\n"}},
      {"empty password",
       {{"protocol", "https"}, {"host", "a.test"}},
       {{"username", "u"}, {"password", ""}},
       {"protocol=https\n", "host=a.test\n", "username=u\n"}},
      {"nothing in the reply", {{"host", "a.test"}}, {}, {"host=a.test\n"}},
      {"reply's own protocol and host ignored",
       {{"protocol", "https"}, {"host", "a.test"}},
       {{"protocol", "http"}, {"host", "b.test"}, {"username", "u"}},
       {"protocol=https\n", "host=a.test\n", "username=u\n"}},
      {"bytes unchanged",
       {{"host", "a.test:8443"}},
       {{"username", "=u= "}, {"password", "\xC3\xA9\r"}},
       {"host=a.test:8443\n", "username==u= \n", "password=\xC3\xA9\r\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The temporary answer lives until textOf has returned, and the row it views lives longer.
    EXPECT_EQ(textOf(AnswerLines(c.input, c.reply)), c.expected);
  }
}

}  // namespace
}  // namespace git_credential_korvel
