/*
 * Pins down how quoteJsonByte spells a byte, through one table of bytes and their expected quoted
 * texts.
 */
#include "json/json_failure.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace json {
namespace {

// How each kind of byte is named between the quotes of a syntax description.
TEST(JsonFailureTest, QuotesTheOffendingByte) {
  struct Case {
    unsigned char byte;
    std::string quoted;
  };
  // Rows sit on both sides of each change of form: 0x1F and space, '~' and 0x7F, 0x9F and 0xA0,
  // and 0xAD between its printable neighbours.
  const std::vector<Case> cases = {
      {' ', "' '"},         {'!', "'!'"},         {'~', "'~'"},        {'\'', "'\\''"},
      {'\\', "'\\\\'"},     {'\a', "'\\a'"},      {'\b', "'\\b'"},     {'\t', "'\\t'"},
      {'\n', "'\\n'"},      {'\v', "'\\v'"},      {'\f', "'\\f'"},     {'\r', "'\\r'"},
      {0x00, "'\\x00'"},    {0x1B, "'\\x1b'"},    {0x1F, "'\\x1f'"},   {0x7F, "'\\x7f'"},
      {0x80, "'\\u0080'"},  {0x85, "'\\u0085'"},  {0x9F, "'\\u009f'"}, {0xA0, "'\xc2\xa0'"},
      {0xA9, "'\xc2\xa9'"}, {0xAC, "'\xc2\xac'"}, {0xAD, "'\\u00ad'"}, {0xAE, "'\xc2\xae'"},
      {0xEF, "'\xc3\xaf'"}, {0xFF, "'\xc3\xbf'"},
  };
  for (const Case& c : cases) {
    // Cast to int so that the trace shows a number instead of a raw, perhaps unprintable,
    // character.
    SCOPED_TRACE(static_cast<int>(c.byte));
    EXPECT_EQ(quoteJsonByte(c.byte), c.quoted);
  }
}

}  // namespace
}  // namespace json
