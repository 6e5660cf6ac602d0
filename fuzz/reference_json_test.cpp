// The fuzz targets' reference reader on texts whose reading the grammar settles, since the
// targets trust it to judge the product's reader.
#include "fuzz/reference_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using fuzzing::referenceRead;
using fuzzing::RefMode;
using fuzzing::RefOutcome;

// Many cases come in pairs that differ in one respect: the same text in both modes, or a text that
// stops early beside one with a wrong byte at that place.
TEST(ReferenceJsonTest, OutcomesFollowTheGrammar) {
  fuzzing::allowDeepRecursion();  // for the texts nested 10,000 deep
  struct Case {
    std::string text;
    RefMode mode;
    RefOutcome outcome;
  };
  const RefMode stream = RefMode::stream;
  const RefMode whole = RefMode::whole;
  // The 10,001 opening brackets have no closing ones on purpose: without the depth limit they
  // would give unexpectedEnd, so syntax shows that the limit itself stopped the reading.
  const std::vector<Case> cases = {
      {"", stream, RefOutcome::endOfInput},
      {" \t\r\n", stream, RefOutcome::endOfInput},
      {"{\"a\":[1,-0.5e+3,true,false,null,\"x\"]}", whole, RefOutcome::value},
      {"{\"a\":1", stream, RefOutcome::unexpectedEnd},
      {"\"abc", stream, RefOutcome::unexpectedEnd},
      {"\"\\u12", stream, RefOutcome::unexpectedEnd},
      {"\"\\u12x1\"", stream, RefOutcome::syntax},
      {"\"\\q\"", stream, RefOutcome::syntax},
      {"tru", stream, RefOutcome::unexpectedEnd},
      {"trux", stream, RefOutcome::syntax},
      {"-", stream, RefOutcome::unexpectedEnd},
      {"1.", stream, RefOutcome::unexpectedEnd},
      {"1.x", stream, RefOutcome::syntax},
      {"1e+", stream, RefOutcome::unexpectedEnd},
      {"01", stream, RefOutcome::value},  // the value 0; the 1 after it is never looked at
      {"01", whole, RefOutcome::syntax},
      {"[01]", stream, RefOutcome::syntax},
      {"{} {}", stream, RefOutcome::value},
      {"{} {}", whole, RefOutcome::syntax},
      {"[1,]", stream, RefOutcome::syntax},
      {"{\"a\" 1}", stream, RefOutcome::syntax},
      {"\xef\xbb\xbf{}", stream, RefOutcome::syntax},
      {"\"a\x01\"", stream, RefOutcome::syntax},
      {"NaN", stream, RefOutcome::syntax},
      {"'a'", stream, RefOutcome::syntax},
      {std::string(10000, '[') + std::string(10000, ']'), whole, RefOutcome::value},
      {std::string(10001, '['), stream, RefOutcome::syntax},
  };
  for (const Case& c : cases) {
    // Cut to 40 bytes because the nested texts run to 20,000.
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(referenceRead(c.text, c.mode).outcome, c.outcome);
  }
}

TEST(ReferenceJsonTest, StringsDecodeEscapesPairsAndInvalidBytes) {
  struct Case {
    std::string text;
    std::string decoded;
  };
  const std::vector<Case> cases = {
      {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\/\b\f\n\r\t"},
      {"\"\\u00e9\"", "\xc3\xa9"},
      {"\"\\ud83d\\ude00\"", "\xf0\x9f\x98\x80"},
      {"\"\\ud800x\"", "\xef\xbf\xbdx"},
      {"\"\\udc00\\ud800\\udc00\"", "\xef\xbf\xbd\xf0\x90\x80\x80"},
      {"\"\xff\xc3\xa9\xe2\x82x\"", "\xef\xbf\xbd\xc3\xa9\xef\xbf\xbd\xef\xbf\xbdx"},
      {"\"\xed\xa0\x80\"", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // an encoded surrogate
      {"\"\xc0\xaf\"", "\xef\xbf\xbd\xef\xbf\xbd"},                  // an overlong form
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const fuzzing::RefResult result = referenceRead(c.text, RefMode::whole);
    // Decoded text is compared only after a complete reading, as a failed one can leave part of a
    // string behind.
    ASSERT_EQ(result.outcome, RefOutcome::value);
    EXPECT_EQ(result.value.text, c.decoded);
  }
}

TEST(ReferenceJsonTest, ObjectMembersKeepTheirOrderAndDuplicates) {
  const fuzzing::RefResult result =
      referenceRead("{\"method\":\"a\",\"x\":{\"method\":1},\"Method\":null}", RefMode::whole);
  ASSERT_EQ(result.outcome, RefOutcome::value);
  // Stops the test before members is indexed below. The count is three because the inner "method"
  // belongs to the nested object, and "Method" is a key of its own.
  ASSERT_EQ(result.value.members.size(), 3u);
  EXPECT_EQ(result.value.members[0].first, "method");
  EXPECT_EQ(result.value.members[2].first, "Method");
  bool tooLarge = false;
  // The number sits inside an array, so this also shows that the flag reaches the caller from a
  // nested element.
  fuzzing::toJsonValue(referenceRead("[1e400]", RefMode::whole).value, tooLarge);
  EXPECT_TRUE(tooLarge);
}

}  // namespace
