/*
 * Checks quotedText against a table of inputs and the exact text expected for each.
 */
#include "toolprime/quoted_text.h"

#include <gtest/gtest.h>

namespace toolprime {
namespace {

TEST(QuotedText, EscapesWhatWouldBreakTheLine) {
  struct Case {
    const char* name;
    // A std::string because one input holds a zero byte, where a plain C string would end; the
    // escaped result has none.
    std::string text;
    const char* quoted;
  };
  const Case cases[] = {
      {"plain", "http://host.test/", "\"http://host.test/\""},
      {"empty", "", "\"\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line feed and carriage return", "a\r\nb", "\"a\\x0d\\x0ab\""},
      {"nul and delete", std::string("a\0b\x7f", 4), "\"a\\x00b\\x7f\""},
      {"tab", "a\tb", "\"a\\x09b\""},
      {"utf-8 kept", "caf\xc3\xa9", "\"caf\xc3\xa9\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quotedText(c.text), c.quoted);
  }
}

}  // namespace
}  // namespace toolprime
